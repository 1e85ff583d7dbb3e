/*
 * Plays a single file whatever path is given. The test sets up and inspects the public State, and
 * files opened for appending write into that same State, so they must not outlive the MemoryFiles.
 * Errors are texts, and an empty one means success.
 */
#include "fake/MemoryFiles.h"

#include <utility>

namespace orven::fake {

namespace {

class MemoryFile final : public platform::AppendFile {
 public:
  explicit MemoryFile(MemoryFiles::State& state) : m_state(state) {}
  std::string append(std::string_view bytes) override {
    if (!m_state.failNextAppend.empty()) {
      // Taking the text also clears it, so just one append fails and the next one writes.
      return std::exchange(m_state.failNextAppend, {});
    }
    m_state.content += bytes;
    return {};
  }
  std::string sync() override {
    ++m_state.syncs;
    return {};
  }

 private:
  MemoryFiles::State& m_state;
};

}  // namespace

std::string MemoryFiles::replaceWhole(const std::string&, std::string_view content) {
  state.content = content;
  return {};
}

platform::AppendOpened MemoryFiles::openForAppend(const std::string&, std::size_t headBytes) {
  state.headsAsked.push_back(headBytes);
  platform::AppendOpened opened;
  opened.file = std::make_unique<MemoryFile>(state);
  opened.stream = state.stream;
  // A stream reports no size, head or line ending; those fields keep their defaults.
  if (!state.stream) {
    opened.size = state.content.size();
    opened.head = state.content.substr(0, headBytes);
    // An empty file counts as ending with a line break.
    opened.endsWithLineBreak = state.content.empty() || state.content.back() == '\n';
  }
  return opened;
}

platform::FileCreated MemoryFiles::createWhole(const std::string&, std::string_view content) {
  if (state.exists) {
    return {"File exists", true};
  }
  state.content = content;
  state.exists = true;
  return {};
}

platform::FileRead MemoryFiles::readWhole(const std::string&) {
  // Unlike failNextAppend this stays set, so reads fail until the test clears it.
  if (!state.failRead.empty()) {
    return {false, {}, state.failRead};
  }
  return {true, state.content, {}};
}

}  // namespace orven::fake
