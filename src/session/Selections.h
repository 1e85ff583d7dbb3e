#pragma once
// The two remembered selections and the meter's access code, in the per-user settings store.
// A selection is the 0-based index of an entry of the device-address list (addresses 1 to 50)
// or of the COM-port list (COM1 to COM20), -1 for none: index i stands for address or port
// i + 1. They are stored as decimal texts, read once at start and written after a successful
// Connect (both) and after the meter's address register was written (the device alone).

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/SettingsStore.h"

namespace orven::session {

inline constexpr int kDeviceChoices = 50;   // addresses 1..50
inline constexpr int kComPortChoices = 20;  // COM1..COM20
// The baud rates the link can be opened at, as the window lists them.
inline constexpr std::array<int, 7> kBaudRates{2400, 4800, 9600, 14400, 19200, 38400, 115200};

inline constexpr int kCurrentUser = 3;
inline constexpr std::string_view kDeviceIdPath = "Software\\ORVEN_G7\\Modbus_id";
inline constexpr std::string_view kComPortPath = "Software\\ORVEN_G7\\Modbus_com";
inline constexpr std::string_view kAccessCodePath = "Software\\ORVEN_G7\\Access_code";
// Used when the store holds no access code.
inline constexpr std::string_view kDefaultAccessCode = "0000";

// A selection as a list of `choices` entries takes it: above the last entry the last, below 0
// none (-1).
int clampSelection(int index, int choices);

// The address or port number a selection stands for: index + 1, 0 for none.
inline int selectedNumber(int index) {
  return index >= 0 ? index + 1 : 0;
}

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

// The access code the password command sends; never logged or shown.
std::string accessCode(const platform::SettingsStore& store);

struct StoredSelections {
  int deviceIndex = 0;
  int comPortIndex = 0;
};

// The stored selection of a list of `choices` entries, read by the text-to-integer rule and
// taken as the list takes it; none when nothing is stored.
std::optional<int> storedSelection(const platform::SettingsStore& store, std::string_view path,
                                   int choices);

// The stored selections, each read by the text-to-integer rule (unreadable: 0, the first
// entry) and taken as its list takes it.
StoredSelections restoreSelections(const platform::SettingsStore& store);
// Device index first, then the port index (not tried when the first failed). None when stored,
// else why not.
std::optional<platform::StoreFailure> saveSelections(platform::SettingsStore& store,
                                                     const StoredSelections& selections);
std::optional<platform::StoreFailure> saveDeviceSelection(platform::SettingsStore& store,
                                                          int deviceIndex);

// Register 0 is the meter's own address: once it is written, requests must go to the new
// address, and the device selection follows it (the window's and the command line's alike).
inline constexpr int kAddressRegister = 0;
struct FollowedAddress {
  int deviceIndex = 0;                            // the selection of the new address
  std::optional<platform::StoreFailure> unsaved;  // why it could not be stored
};
// The device selection of `address`, stored for the next start.
FollowedAddress followNewAddress(platform::SettingsStore& store, int address);

// What the tool says when the stored settings cannot be read, or a value not stored: in the
// window's tooltip and on the command line alike.
std::string settingsReadFailureText(const platform::StoreFailure& failure);
std::string settingsWriteFailureText(const platform::StoreFailure& failure);

}  // namespace orven::session
