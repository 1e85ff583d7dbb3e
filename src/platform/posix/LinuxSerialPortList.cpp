#include "platform/posix/LinuxSerialPortList.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace orven::platform::posix {

namespace {

struct Folder {
  bool read = false;
  int error = 0;                   // when not read
  std::vector<std::string> names;  // sorted, without "." and ".."
};

Folder listFolder(const std::string& path) {
  Folder folder;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    folder.error = errno;
    return folder;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      folder.names.push_back(name);
    }
  }
  ::closedir(dir);
  std::sort(folder.names.begin(), folder.names.end());
  folder.read = true;
  return folder;
}

bool isRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The bytes of a regular file (through symlinks), at most 4096 of them; nullopt when it cannot
// be read, with errno telling why. Anything but a regular file is left unopened, so that a
// device node or a FIFO in the tree is never opened.
std::optional<std::string> readSmallFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return std::nullopt;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return std::nullopt;
  }
  std::string bytes;
  char buffer[4096];
  while (bytes.size() < sizeof buffer) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer - bytes.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

std::string trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

// A sysfs attribute's text, without its line break; empty when there is none.
std::string attribute(const std::string& path) {
  return trimmed(readSmallFile(path).value_or(std::string()));
}

std::optional<std::string> realPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    return std::nullopt;
  }
  std::string result = real;
  std::free(real);
  return result;
}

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

// The pid a lock file holds: ASCII digits padded with blanks and a line break ("%10d\n"), as
// most programs write it, or the four bytes of a native int, as older ones do. Nullopt when it
// holds no pid. Four ASCII digits read as an int would be far beyond any pid, so the two forms
// never mix up.
std::optional<pid_t> lockPid(const std::string& bytes) {
  const std::string text = trimmed(bytes);
  if (!text.empty() && text.size() <= 18 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const long long pid = std::strtoll(text.c_str(), nullptr, 10);
    if (pid > 0 && pid <= std::numeric_limits<std::int32_t>::max()) {
      return static_cast<pid_t>(pid);
    }
    return std::nullopt;
  }
  if (bytes.size() == sizeof(std::int32_t)) {
    std::int32_t pid = 0;
    std::memcpy(&pid, bytes.data(), sizeof pid);
    return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
  }
  return std::nullopt;
}

bool isAlive(pid_t pid) {
  // A process of another user is there too, though it may not be signalled.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool isPidName(const std::string& name) {
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The open descriptors of every process, as far as they can be read.
struct OpenDevices {
  bool complete = false;                 // every process's descriptors were read
  std::map<std::string, pid_t> holders;  // a path asked for -> the lowest pid that has it open
};

OpenDevices openDevices(const std::string& proc, const std::set<std::string>& paths) {
  OpenDevices result;
  const Folder processes = listFolder(proc);
  if (!processes.read) {
    return result;
  }
  result.complete = true;
  for (const std::string& name : processes.names) {
    if (!isPidName(name)) {
      continue;
    }
    const std::string fdFolder = proc + "/" + name + "/fd";
    const Folder fds = listFolder(fdFolder);
    if (!fds.read) {
      // A process that has ended meanwhile holds nothing; one that is not ours may hold it.
      if (fds.error != ENOENT) {
        result.complete = false;
      }
      continue;
    }
    const auto pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
    for (const std::string& fd : fds.names) {
      char target[4096];
      const ssize_t length = ::readlink((fdFolder + "/" + fd).c_str(), target, sizeof target);
      if (length < 0) {
        if (errno != ENOENT) {
          result.complete = false;
        }
        continue;
      }
      const std::string path(target, static_cast<std::size_t>(length));
      if (paths.contains(path)) {
        auto [it, added] = result.holders.emplace(path, pid);
        if (!added && pid < it->second) {
          it->second = pid;
        }
      }
    }
  }
  return result;
}

std::string describeHolder(const std::string& proc, pid_t pid) {
  const std::string program = attribute(proc + "/" + std::to_string(pid) + "/comm");
  const std::string id = "pid " + std::to_string(pid);
  return program.empty() ? id : program + " (" + id + ")";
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
  std::set<std::string> paths;
  std::vector<std::string> realPaths;
  for (const SerialPortInfo& info : ports) {
    realPaths.push_back(realPath(info.path).value_or(info.path));
    paths.insert(info.path);
    paths.insert(realPaths.back());
  }
  const OpenDevices open = openDevices(m_roots.proc, paths);

  for (std::size_t i = 0; i < ports.size(); ++i) {
    SerialPortInfo& info = ports[i];
    if (const auto it = stableNames.find(realPaths[i]); it != stableNames.end()) {
      info.byIdName = it->second;
    }
    bool known = open.complete;
    for (const std::string& folder : m_roots.lockFolders) {
      const std::optional<std::string> lock =
          readSmallFile(folder + "/LCK.." + baseName(info.path));
      if (!lock) {
        known = known && errno == ENOENT;
        continue;
      }
      const std::optional<pid_t> pid = lockPid(*lock);
      if (pid && isAlive(*pid)) {
        info.use = PortUse::Held;
        info.holder = describeHolder(m_roots.proc, *pid);
        break;
      }
    }
    if (info.use == PortUse::Held) {
      continue;
    }
    auto holder = open.holders.find(info.path);
    if (holder == open.holders.end()) {
      holder = open.holders.find(realPaths[i]);
    }
    if (holder != open.holders.end()) {
      info.use = PortUse::Held;
      info.holder = describeHolder(m_roots.proc, holder->second);
    } else {
      info.use = known ? PortUse::Free : PortUse::Unknown;
    }
  }
  std::stable_sort(
      ports.begin(), ports.end(),
      [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.path < b.path; });
  return ports;
}

}  // namespace orven::platform::posix
