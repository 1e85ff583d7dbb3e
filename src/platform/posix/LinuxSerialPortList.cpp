#include "platform/posix/LinuxSerialPortList.h"

#include <algorithm>
#include <map>
#include <optional>

#include "platform/posix/DeviceHolder.h"
#include "platform/posix/SystemTree.h"

namespace orven::platform::posix {

namespace {

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isFourHexDigits(const std::string& text) {
  return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// The device folders from `device` up to, not including, `top`.
std::vector<std::string> deviceChain(const std::string& device, const std::string& top) {
  std::vector<std::string> chain;
  for (std::string folder = device; folder.size() > top.size() && folder.starts_with(top + "/");
       folder = parentOf(folder)) {
    chain.push_back(folder);
  }
  return chain;
}

// The driver of a tty's device: the first driver up its chain that is not the serial core's own
// (bus serial-base, which newer kernels put between a UART's driver and its tty).
std::string ttyDriver(const std::vector<std::string>& chain) {
  for (const std::string& folder : chain) {
    const std::optional<std::string> driver = realPath(folder + "/driver");
    if (!driver) {
      continue;
    }
    // <sysfs>/bus/<bus>/drivers/<name>
    if (baseName(parentOf(parentOf(*driver))) != "serial-base") {
      return baseName(*driver);
    }
  }
  return {};
}

void addUsbDetails(const std::vector<std::string>& chain, SerialPortInfo& info) {
  for (const std::string& folder : chain) {
    if (!isRegularFile(folder + "/idVendor") || !isRegularFile(folder + "/idProduct")) {
      continue;
    }
    info.vendor = attribute(folder + "/manufacturer");
    info.product = attribute(folder + "/product");
    info.serialNumber = attribute(folder + "/serial");
    info.vendorId = attribute(folder + "/idVendor");
    info.productId = attribute(folder + "/idProduct");
    if (!isFourHexDigits(info.vendorId)) {
      info.vendorId.clear();
    }
    if (!isFourHexDigits(info.productId)) {
      info.productId.clear();
    }
    return;
  }
}

}  // namespace

std::vector<SerialPortInfo> LinuxSerialPortList::list() const {
  const std::string devices = realPath(m_roots.sysfs + "/devices").value_or(std::string());
  const std::string ttyClass = m_roots.sysfs + "/class/tty";

  std::vector<SerialPortInfo> ports;
  for (const std::string& entry : listFolder(ttyClass).names) {
    const std::string ttyFolder = ttyClass + "/" + entry;
    const std::optional<std::string> device = realPath(ttyFolder + "/device");
    if (!device || devices.empty()) {
      continue;  // virtual terminals, consoles, pseudo-terminals
    }
    const std::vector<std::string> chain = deviceChain(*device, devices);
    if (ttyDriver(chain) == "serial8250" && attribute(ttyFolder + "/type") == "0") {
      continue;
    }
    // The device node has the tty's name.
    SerialPortInfo info;
    info.path = m_roots.dev + "/" + entry;
    addUsbDetails(chain, info);
    ports.push_back(std::move(info));
  }

  // The stable names, and the paths a descriptor on each device may show.
  const std::string byId = m_roots.dev + "/serial/by-id";
  std::map<std::string, std::string> stableNames;  // real path -> by-id link
  for (const std::string& link : listFolder(byId).names) {
    if (const std::optional<std::string> target = realPath(byId + "/" + link)) {
      stableNames.emplace(*target, byId + "/" + link);
    }
  }
  std::vector<DeviceNames> names;
  for (const SerialPortInfo& info : ports) {
    names.push_back(deviceNames(info.path));
  }
  const std::vector<DeviceHolding> holdings =
      findHolders(names, HolderRoots{m_roots.lockFolders, m_roots.proc});

  for (std::size_t i = 0; i < ports.size(); ++i) {
    SerialPortInfo& info = ports[i];
    // The first of the device's paths is its node.
    if (const auto it = stableNames.find(names[i].paths.front()); it != stableNames.end()) {
      info.byIdName = it->second;
    }
    info.use = holdings[i].use;
    info.holder = holdings[i].holder;
  }
  std::stable_sort(
      ports.begin(), ports.end(),
      [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.path < b.path; });
  return ports;
}

}  // namespace orven::platform::posix
