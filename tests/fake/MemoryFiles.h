#pragma once
// One file in memory behind the Files contract, recording what was asked of it: for the rules
// over files (the log's header check, its syncs) apart from any disk.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/Files.h"

namespace orven::fake {

class MemoryFiles final : public platform::Files {
 public:
  struct State {
    std::string content;
    bool stream = false;  // the file is a device or a pipe
    int syncs = 0;
    std::string failNextAppend;  // when set, the next append fails with it, writing nothing
    std::vector<std::size_t> headsAsked;
    bool exists = false;   // createWhole() finds a file there
    std::string failRead;  // when set, readWhole() fails with it
  };

  // Every path is the one file.
  std::string replaceWhole(const std::string& path, std::string_view content) override;
  platform::AppendOpened openForAppend(const std::string& path, std::size_t headBytes) override;
  // Written only while `exists` is clear; sets it.
  platform::FileCreated createWhole(const std::string& path, std::string_view content) override;
  // The content, or `failRead` when set.
  platform::FileRead readWhole(const std::string& path) override;

  State state;
};

}  // namespace orven::fake
