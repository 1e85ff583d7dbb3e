#pragma once
// A meter's settings as a file a person can read, diff and keep in git, and what applying one
// to a meter changes. The file is JSON:
//   {"format": "orven-m42-settings", "version": 1, "time": "...",
//    "source": {"address": 1, "serial": "Y:2021 M:9 D:28 ID:5 NUM:3125"},
//    "registers": [{"address": "0x0009", "name": "...", "raw": 1000, "value": "100.0Ah"}, ...]}
// one register a line group, in address order. Reading takes "address" and "raw"; "name" and
// "value" are there for the reader. Both front ends read and write it through these functions
// alone; the JSON text is made and parsed here, and nowhere else.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WallClock.h"
#include "protocol/ReadAllReply.h"

namespace orven::session {

inline constexpr std::string_view kSettingsFormat = "orven-m42-settings";
inline constexpr int kSettingsVersion = 1;

struct SettingValue {
  int reg = 0;
  std::uint16_t raw = 0;
  int line = 0;  // where the file gives it
};

struct SettingsFile {
  std::string time;
  int sourceAddress = 0;
  std::string serial;
  std::vector<SettingValue> values;  // in the file's order, each register once
};

// The file of the settings `reply` holds (meter::isSetting), read at `time`; ends with a line
// break.
std::string settingsFileText(const platform::LocalTime& time, const protocol::ReadAllReply& reply,
                             bool includeCalibration);

// The settings of `reply` that hold a value above their write limit: saved as they are, but a
// file holding them is refused until they are changed in it.
std::vector<int> settingsAboveLimit(const protocol::ReadAllReply& reply, bool includeCalibration);

struct SettingsProblem {
  int line = 0;      // 1-based
  std::string text;  // "0x0003 is not a setting: a measured value (voltage)"
};

struct SettingsRead {
  std::optional<SettingsFile> file;       // none when there is any problem
  std::vector<SettingsProblem> problems;  // every one found, by line
};

// Reads a settings file whole: refused (no file) when it is no JSON (its line), of another
// format or version, or when any register is missing its address or raw value, is no setting
// (a calibration register without `includeCalibration`), holds a value above its write limit,
// or is listed twice.
SettingsRead parseSettingsFile(std::string_view text, bool includeCalibration);

// A setting the meter holds otherwise than the file.
struct SettingChange {
  int reg = 0;
  std::uint16_t meter = 0;
  std::uint16_t file = 0;
};

// The settings of `file` that `reply` holds otherwise, in the order they are written
// (meter::settingsInWriteOrder).
std::vector<SettingChange> settingChanges(const SettingsFile& file,
                                          const protocol::ReadAllReply& reply);

// The file's settings in the order they are written.
std::vector<SettingValue> inWriteOrder(const SettingsFile& file);

}  // namespace orven::session
