#include "platform/win32/RegistryStore.h"

#include <vector>

#include "platform/win32/Text.h"

namespace orven::platform::win32 {
namespace {

// Owns one opened registry key and closes it when the scope ends. Copying is off because two
// owners would close the same handle twice.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (m_key != nullptr) {
      RegCloseKey(m_key);
    }
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* receive() { return &m_key; }
  HKEY get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

// The string of a REG_SZ or REG_EXPAND_SZ value: up to its first zero, or all of it when the
// stored data lacks the terminator.
std::wstring storedString(const std::vector<BYTE>& data) {
  // An odd trailing byte is dropped: 5 stored bytes give 2 characters, and 4 bytes are copied.
  std::wstring text(data.size() / sizeof(wchar_t), L'\0');
  std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(text.size() * sizeof(wchar_t)),
            reinterpret_cast<BYTE*>(text.data()));
  const std::size_t end = text.find(L'\0');
  if (end != std::wstring::npos) {
    text.resize(end);
  }
  return text;
}

std::wstring expanded(const std::wstring& text) {
  // The returned size counts the terminating zero. A variable may change between the calls, so a
  // larger need starts another round with a bigger buffer. When a call fails with 0, the text
  // comes back unexpanded.
  DWORD size = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  while (size > 0) {
    std::wstring result(size, L'\0');
    const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), result.data(), size);
    if (needed == 0) {
      break;
    }
    if (needed <= size) {
      result.resize(needed - 1);  // without the terminating zero
      return result;
    }
    size = needed;
  }
  return text;
}

// The key as regedit names it.
std::string placeOf(int root, std::string_view keyPath) {
  std::string name;
  switch (root) {
    case 1:
      name = "HKEY_CLASSES_ROOT";
      break;
    case 2:
      name = "HKEY_CURRENT_CONFIG";
      break;
    case 4:
      name = "HKEY_LOCAL_MACHINE";
      break;
    case 5:
      name = "HKEY_USERS";
      break;
    default:
      name = "HKEY_CURRENT_USER";
      break;
  }
  return name + "\\" + std::string(keyPath);
}

}  // namespace

HKEY RegistryStore::rootKey(int root) {
  switch (root) {
    case 1:
      return HKEY_CLASSES_ROOT;
    case 2:
      return HKEY_CURRENT_CONFIG;
    case 4:
      return HKEY_LOCAL_MACHINE;
    case 5:
      return HKEY_USERS;
    default:
      return HKEY_CURRENT_USER;
  }
}

std::string RegistryStore::readText(int root, std::string_view keyPath,
                                    std::string_view valueName) const {
  m_failure.reset();
  Key key;
  if (const LSTATUS opened =
          RegOpenKeyExW(rootKey(root), widen(keyPath).c_str(), 0, KEY_QUERY_VALUE, key.receive());
      opened != ERROR_SUCCESS) {
    if (opened != ERROR_FILE_NOT_FOUND) {
      m_failure = StoreFailure{placeOf(root, keyPath), systemMessage(static_cast<DWORD>(opened))};
    }
    return {};
  }
  const std::wstring name = widen(valueName);
  std::vector<BYTE> data;
  DWORD type = REG_NONE;
  DWORD size = 0;
  LSTATUS status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size);
  // The value may grow between the two calls; then ask again.
  while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
    data.resize(size);
    status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, data.data(), &size);
    if (status == ERROR_SUCCESS) {
      data.resize(size);
      break;
    }
  }
  if (status != ERROR_SUCCESS) {
    return {};
  }
  if (type == REG_SZ) {
    return narrow(storedString(data));
  }
  if (type == REG_EXPAND_SZ) {
    return narrow(expanded(storedString(data)));
  }
  return {};
}

bool RegistryStore::writeText(int root, std::string_view keyPath, std::string_view valueName,
                              std::string_view text) {
  m_failure.reset();
  const HKEY rootHandle = rootKey(root);
  const std::wstring path = widen(keyPath);
  Key key;
  LSTATUS status = RegOpenKeyExW(rootHandle, path.c_str(), 0, KEY_SET_VALUE, key.receive());
  if (status != ERROR_SUCCESS) {
    status = RegCreateKeyExW(rootHandle, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_SET_VALUE, nullptr, key.receive(), nullptr);
  }
  if (status == ERROR_SUCCESS) {
    const std::wstring value = widen(text);
    const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    status = RegSetValueExW(key.get(), widen(valueName).c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value.c_str()), bytes);
  }
  if (status != ERROR_SUCCESS) {
    m_failure = StoreFailure{placeOf(root, keyPath), systemMessage(static_cast<DWORD>(status))};
    return false;
  }
  return true;
}

}  // namespace orven::platform::win32
