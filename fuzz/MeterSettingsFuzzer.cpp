// libFuzzer target over the meter settings file (session::parseSettingsFile): any bytes as the
// file, with calibration included or not (the first byte's low bit). Checked after each input:
//   - a file is accepted exactly when no problem is found, and every problem has a line within
//     the text;
//   - an accepted file holds settings only (calibration ones only when included), each once,
//     none above its write limit;
//   - written again from a meter holding its values, it reads back to the same values.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "Invariant.h"
#include "meter/RegisterMap.h"
#include "meter/Settings.h"
#include "session/MeterSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) {
    return 0;
  }
  const bool calibration = (data[0] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const orven::session::SettingsRead read = orven::session::parseSettingsFile(text, calibration);
  const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  if (read.file.has_value() == !read.problems.empty()) {
    violated("accepted with problems, or refused without one");
  }
  for (const orven::session::SettingsProblem& problem : read.problems) {
    if (problem.line < 1 || problem.line > lines) {
      violated("a problem's line lies outside the text", std::to_string(problem.line));
    }
  }
  if (!read.file) {
    return 0;
  }
  orven::protocol::ReadAllReply meter;
  std::set<int> seen;
  for (const orven::session::SettingValue& value : read.file->values) {
    if (!orven::meter::isSetting(value.reg, calibration) || !seen.insert(value.reg).second ||
        value.raw > orven::meter::kRegisters[static_cast<std::size_t>(value.reg)].writeLimit) {
      violated("an accepted value is no setting, listed twice or above its limit",
               std::to_string(value.reg));
    }
    meter.registers[static_cast<std::size_t>(value.reg)] = value.raw;
  }
  const orven::session::SettingsRead again = orven::session::parseSettingsFile(
      orven::session::settingsFileText({}, meter, calibration), calibration);
  if (!again.file) {
    violated("the file written again is refused");
  }
  for (const orven::session::SettingValue& value : again.file->values) {
    if (seen.count(value.reg) != 0 &&
        value.raw != meter.registers[static_cast<std::size_t>(value.reg)]) {
      violated("a value changed on the way back", std::to_string(value.reg));
    }
  }
  return 0;
}
