// libFuzzer target over the settings file as the tool reads and edits it (IniFile): any bytes
// as the file, one value set in it. Checked after each input:
//   - the value set reads back as set, and its text survives escaping and unescaping;
//   - setting it again changes no byte;
//   - every other value read before reads the same after, and at most one line of the file is
//     gone (the one whose value was replaced): every other line is kept.
// Parsing is linear in the file's size; libFuzzer's time-out catches an input that is not.
//
// Input: one byte choosing the value's name, one byte n, n bytes of the text, then the file.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/IniFile.h"

#include "Invariant.h"

namespace {

using orven::platform::IniFile;

// Names the tool sets, and others a user's file might hold.
constexpr std::array<std::string_view, 6> kNames{"Modbus_id",   "Modbus_com", "Access_code",
                                                 "caf\xC3\xA9", "a b",        "x.y-z_1"};
constexpr std::array<std::string_view, 4> kOtherKeys{"Ports/COM1", "Ports/COM3", "General/x",
                                                     "%General/y"};

std::map<std::string, std::optional<std::string>> probe(const IniFile& ini) {
  std::map<std::string, std::optional<std::string>> values;
  for (const std::string_view key : kNames) {
    values[std::string(key)] = ini.value(key);
  }
  for (const std::string_view key : kOtherKeys) {
    values[std::string(key)] = ini.value(key);
  }
  return values;
}

// The file's lines, cut at LF alone: enough to see that no other line went.
std::vector<std::string> lines(const std::string& content) {
  std::vector<std::string> result;
  std::size_t start = 0;
  for (std::size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
    result.push_back(content.substr(start, end - start));
  }
  result.push_back(content.substr(start));
  std::sort(result.begin(), result.end());
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const std::string_view name = kNames[data[0] % kNames.size()];
  const std::size_t textSize = std::min<std::size_t>(data[1], size - 2);
  const std::string text(reinterpret_cast<const char*>(data) + 2, textSize);
  const std::string file(reinterpret_cast<const char*>(data) + 2 + textSize, size - 2 - textSize);

  if (orven::platform::iniUnescapedValue(orven::platform::iniEscapedValue(text)) != text) {
    violated("escaping does not round-trip", text);
  }
  IniFile ini(file);
  const auto before = probe(ini);
  if (!ini.setValue(name, text)) {
    violated("a valid name was refused", std::string(name));
  }
  if (ini.value(name) != text) {
    violated("the value set does not read back", std::string(name));
  }
  auto after = probe(ini);
  after[std::string(name)] = before.at(std::string(name));
  if (after != before) {
    violated("another value changed");
  }
  IniFile again(ini.content());
  if (!again.setValue(name, text) || again.content() != ini.content()) {
    violated("setting the value twice changed the file");
  }
  // Every line of the old file is in the new one, but for at most one.
  const std::vector<std::string> old = lines(file);
  const std::vector<std::string> now = lines(ini.content());
  std::vector<std::string> gone;
  std::set_difference(old.begin(), old.end(), now.begin(), now.end(), std::back_inserter(gone));
  if (gone.size() > 1) {
    violated("more than the value's own line was changed");
  }
  return 0;
}
