#pragma once
// The two remembered selections (device address and COM port list indices) and the default
// access code, kept in the per-user settings store as decimal texts.

#include <string>
#include <string_view>

#include "platform/Controls.h"
#include "platform/SettingsStore.h"

namespace orven::app {

inline constexpr int kCurrentUser = 3;
inline constexpr std::string_view kDeviceIdPath = "Software\\ORVEN_G7\\Modbus_id";
inline constexpr std::string_view kComPortPath = "Software\\ORVEN_G7\\Modbus_com";
inline constexpr std::string_view kAccessCodePath = "Software\\ORVEN_G7\\Access_code";
// Used when the store holds no access code.
inline constexpr std::string_view kDefaultAccessCode = "0000";

struct ValuePath {
  std::string_view keyPath;    // before the last backslash; empty: directly under the root
  std::string_view valueName;  // after it
};
// Cuts a value path at its last backslash.
ValuePath splitValuePath(std::string_view path);

// The stored text, or empty when it cannot be read.
std::string readTextValue(const platform::SettingsStore& store, int root, std::string_view path);
// True when the value was set.
bool writeTextValue(platform::SettingsStore& store, int root, std::string_view path,
                    std::string_view text);

// The access code the password box starts with.
std::string accessCode(const platform::SettingsStore& store);

class Selections {
 public:
  Selections(platform::SettingsStore& store, platform::DropDownList& deviceId,
             platform::DropDownList& comPort);
  // Device list first, then the port list; unreadable texts select the first entry.
  void restore();
  // After a successful open: the device index, then the port index.
  void save();
  // After the meter's address register was written.
  void saveDevice();

 private:
  platform::SettingsStore& m_store;
  platform::DropDownList& m_deviceId;
  platform::DropDownList& m_comPort;
};

}  // namespace orven::app
