#pragma once
// Contract of the per-user settings store: text values addressed by a root number, a key path
// and a value name, as in the Windows registry. Texts are UTF-8 as everywhere in the core, with
// one exception: a stored value that is not UTF-8 (a user's file may hold anything) is read
// as its bytes, unchanged, and a text is stored as its bytes where the store can hold them
// (a file can; the registry holds UTF-16 and converts).

#include <optional>
#include <string>
#include <string_view>

namespace orven::platform {

// Why a store could not be read or written.
struct StoreFailure {
  std::string place;   // the file or key, as its user would look for it
  std::string reason;  // the system's reason ("Permission denied")
};

// Root numbers: 1 classes root, 2 current config, 3 current user, 4 local machine, 5 users;
// any other number means the current user.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // The stored text, or the empty text when the key or the value is missing, has another type
  // than text, or cannot be read (lastFailure() then says why).
  virtual std::string readText(int root, std::string_view keyPath,
                               std::string_view valueName) const = 0;
  // Stores `text`, creating the key if needed. Atomic: on failure the store is left as it was.
  // True when the value was set.
  virtual bool writeText(int root, std::string_view keyPath, std::string_view valueName,
                         std::string_view text) = 0;
  // Why the last readText or writeText failed; none when it succeeded. A key or value that is
  // not there is no failure; a store that is there but cannot be read is.
  virtual std::optional<StoreFailure> lastFailure() const = 0;
};

}  // namespace orven::platform
