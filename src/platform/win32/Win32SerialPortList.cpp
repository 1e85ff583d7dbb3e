/*
 * Joins two sources into one port list: the registry's string values say which ports exist, and
 * SetupAPI's present port devices say which of them are USB. The two meet on the upper-cased port
 * name, so a port without a match is still listed, with its path alone. For a match, the device
 * tree is climbed from the port's node until an instance id parses as a whole USB device. Nothing
 * is kept between calls, so each list() reads the current state again.
 */
#include "platform/win32/Win32SerialPortList.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <utility>

#include "platform/win32/Text.h"
// The GUIDs and property keys below are defined in this file.
#include <initguid.h>
// initguid.h first.
#include <cfgmgr32.h>
#include <devguid.h>
#include <devpkey.h>
#include <setupapi.h>

namespace orven::platform::win32 {
namespace {

// Maps character by character, so the length and every position stay the same; usbInstanceOf
// relies on that when it cuts the original text at an index found in the upper-cased copy.
std::wstring upper(std::wstring_view text) {
  std::wstring result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
  return result;
}

// The cast to char keeps ASCII only, so callers check the text with isHexId first.
std::string lowerAscii(std::wstring_view text) {
  std::string result;
  for (wchar_t c : text) {
    result += static_cast<char>(std::towlower(c));
  }
  return result;
}

bool isHexId(std::wstring_view text) {
  return text.size() == 4 &&
         std::all_of(text.begin(), text.end(), [](wchar_t c) { return std::iswxdigit(c) != 0; });
}

// The port names the key's string values hold, each once.
std::vector<std::wstring> portNames(HKEY root, const std::wstring& keyPath) {
  std::vector<std::wstring> names;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return names;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t valueName[256];
    // Both sizes are in-out arguments that the call overwrites, so each round must set them anew.
    DWORD valueNameSize = 256;
    wchar_t data[256] = {};
    DWORD dataSize = sizeof(data) - sizeof(wchar_t);  // room for a terminating zero
    DWORD type = 0;
    const LSTATUS status = RegEnumValueW(key, index, valueName, &valueNameSize, nullptr, &type,
                                         reinterpret_cast<BYTE*>(data), &dataSize);
    if (status == ERROR_NO_MORE_ITEMS) {
      break;
    }
    if (status != ERROR_SUCCESS || type != REG_SZ) {
      continue;  // a name or value too long for any port, or not a text
    }
    // The size is in bytes and may or may not count a terminating zero: "COM3" stored with one is
    // 10 bytes, giving five characters, which the erase cuts back to four.
    std::wstring name(data, dataSize / sizeof(wchar_t));
    name.erase(std::find(name.begin(), name.end(), L'\0'), name.end());
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
    }
  }
  RegCloseKey(key);
  return names;
}

struct UsbDetails {
  UsbInstance instance;
  std::string product;
};

// Empty on failure; usbInstanceOf finds no USB id in that, so the climb simply goes on to the
// parent.
std::wstring deviceId(DEVINST node) {
  wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
  if (CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) {
    return {};
  }
  return id;
}

// The string the device reports as its product (its iProduct), where Windows has it.
std::string reportedProduct(const std::wstring& instanceId) {
  // Starts as an empty set, into which the one device is opened by its id; it has to be destroyed
  // whatever the queries below give.
  HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
  if (set == INVALID_HANDLE_VALUE) {
    return {};
  }
  std::string product;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof(device);
  wchar_t text[256] = {};
  DEVPROPTYPE type = 0;
  if (SetupDiOpenDeviceInfoW(set, instanceId.c_str(), nullptr, 0, &device) &&
      SetupDiGetDevicePropertyW(set, &device, &DEVPKEY_Device_BusReportedDeviceDesc, &type,
                                reinterpret_cast<BYTE*>(text), sizeof(text) - sizeof(wchar_t),
                                nullptr, 0) &&
      type == DEVPROP_TYPE_STRING) {
    product = narrow(text);
  }
  SetupDiDestroyDeviceInfoList(set);
  return product;
}

// From the port's device node up to the USB device it belongs to: the port itself (a CDC ACM
// device), a function of a composite device, or a node below one of those (FTDI's bus driver).
std::optional<UsbDetails> usbDetails(DEVINST node) {
  // Counts the port's own node, so at most three ancestors are looked at.
  constexpr int kLevels = 4;
  std::optional<UsbInstance> function;
  for (int level = 0; level < kLevels; ++level) {
    const std::wstring id = deviceId(node);
    if (std::optional<UsbInstance> usb = usbInstanceOf(id)) {
      if (!usb->function) {
        return UsbDetails{*usb, reportedProduct(id)};
      }
      // A function has neither the serial number nor the product of its device, so it is only
      // remembered while the climb continues to the parent.
      function = usb;
    }
    DEVINST parent = 0;
    if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) {
      break;
    }
    node = parent;
  }
  // The whole device was not reached: the vendor and product ids are still known, the serial
  // number and product string stay empty.
  if (function) {
    return UsbDetails{*function, {}};
  }
  return std::nullopt;
}

// The USB details of each port (by name) that belongs to a USB device.
std::map<std::wstring, UsbDetails> usbPorts() {
  std::map<std::wstring, UsbDetails> ports;
  // Present devices only, so an unplugged adapter that is still registered cannot lend its details
  // to a port name now used by another.
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) {
    return ports;
  }
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof(device);
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE) {
      continue;
    }
    wchar_t name[64] = {};
    DWORD size = sizeof(name) - sizeof(wchar_t);
    DWORD type = 0;
    const bool named = RegQueryValueExW(key, L"PortName", nullptr, &type,
                                        reinterpret_cast<BYTE*>(name), &size) == ERROR_SUCCESS &&
                       type == REG_SZ;
    RegCloseKey(key);
    if (!named) {
      continue;
    }
    if (std::optional<UsbDetails> usb = usbDetails(device.DevInst)) {
      // If two devices claim one name, the first enumerated stays.
      ports.emplace(upper(name), std::move(*usb));
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  return ports;
}

}  // namespace

std::optional<UsbInstance> usbInstanceOf(std::wstring_view instanceId) {
  // USB\VID_vvvv&PID_pppp[&MI_nn]\<serial number or Windows' own id>
  const std::wstring id = upper(instanceId);
  constexpr std::wstring_view kPrefix = L"USB\\VID_";
  if (!id.starts_with(kPrefix)) {
    return std::nullopt;
  }
  // The search starts behind the prefix, which holds a backslash itself.
  const std::size_t slash = id.find(L'\\', kPrefix.size());
  if (slash == std::wstring::npos) {
    return std::nullopt;
  }
  const std::wstring_view hardware = std::wstring_view(id).substr(0, slash);
  // 13 is four vendor digits, five characters of "&PID_" and four product digits. The length is
  // tested first because substr throws when it starts past the end.
  if (hardware.size() < kPrefix.size() + 13 || hardware.substr(kPrefix.size() + 4, 5) != L"&PID_") {
    return std::nullopt;
  }
  const std::wstring_view vendor = hardware.substr(kPrefix.size(), 4);
  const std::wstring_view product = hardware.substr(kPrefix.size() + 9, 4);
  const std::wstring_view rest = hardware.substr(kPrefix.size() + 13);
  // Anything after the product id must begin with "&", so an id with a fifth digit is refused
  // rather than cut short.
  if (!isHexId(vendor) || !isHexId(product) || (!rest.empty() && !rest.starts_with(L"&"))) {
    return std::nullopt;
  }
  UsbInstance usb;
  usb.vendorId = lowerAscii(vendor);
  usb.productId = lowerAscii(product);
  usb.function = rest.find(L"&MI_") != std::wstring_view::npos;
  // The serial number as the device gave it, not upper-cased.
  const std::wstring_view last = instanceId.substr(slash + 1);
  if (!usb.function && !last.empty() && last.find(L'&') == std::wstring_view::npos &&
      last.find(L'\\') == std::wstring_view::npos) {
    usb.serialNumber = narrow(last);
  }
  return usb;
}

// The length limit leaves one to three digits, so the number cannot overflow and name[3] exists. A
// leading zero is refused, which keeps 0 free to mean "no COM name": "com12" gives 1, then 1 * 10
// + 2 = 12, while "COM0" and "COM01" give 0.
int comPortNumber(std::wstring_view name) {
  if (name.size() < 4 || name.size() > 6 || upper(name.substr(0, 3)) != L"COM" || name[3] == L'0') {
    return 0;
  }
  int number = 0;
  for (wchar_t c : name.substr(3)) {
    if (c < L'0' || c > L'9') {
      return 0;
    }
    number = number * 10 + (c - L'0');
  }
  return number;
}

std::vector<SerialPortInfo> Win32SerialPortList::list() const {
  std::vector<std::wstring> names = portNames(m_root, m_keyPath);
  // Numbered names come first, by number. Names of equal number, such as "COM3" and "com3" or two
  // without any, fall back to their text, so the order does not depend on how the registry
  // enumerates them.
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    const int numberA = comPortNumber(a);
    const int numberB = comPortNumber(b);
    if ((numberA > 0) != (numberB > 0)) {
      return numberA > 0;
    }
    return numberA != numberB ? numberA < numberB : a < b;
  });
  // With another key given, the device scan is skipped and the empty map leaves every port with
  // its path only.
  const std::map<std::wstring, UsbDetails> usb = m_usb ? usbPorts() : decltype(usbPorts()){};
  std::vector<SerialPortInfo> ports;
  for (const std::wstring& name : names) {
    SerialPortInfo port;
    port.path = "\\\\.\\" + narrow(name);
    if (const auto found = usb.find(upper(name)); found != usb.end()) {
      port.product = found->second.product;
      port.serialNumber = found->second.instance.serialNumber;
      port.vendorId = found->second.instance.vendorId;
      port.productId = found->second.instance.productId;
    }
    ports.push_back(std::move(port));
  }
  return ports;
}

}  // namespace orven::platform::win32
