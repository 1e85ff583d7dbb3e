#include "platform/posix/DeviceHolder.h"

#include <signal.h>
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

#include "platform/posix/SystemTree.h"

namespace orven::platform::posix {

namespace {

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

std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

DeviceNames deviceNames(std::string_view path) {
  const std::string given(path);
  const std::string node = realPath(given).value_or(given);
  DeviceNames names{{baseName(node)}, {node}};
  if (baseName(given) != baseName(node)) {
    names.lockNames.push_back(baseName(given));
  }
  if (given != node) {
    names.paths.push_back(given);
  }
  return names;
}

std::vector<DeviceHolding> findHolders(std::span<const DeviceNames> devices,
                                       const HolderRoots& roots) {
  std::set<std::string> paths;
  for (const DeviceNames& device : devices) {
    paths.insert(device.paths.begin(), device.paths.end());
  }
  const OpenDevices open = openDevices(roots.proc, paths);

  std::vector<DeviceHolding> holdings;
  for (const DeviceNames& device : devices) {
    DeviceHolding& holding = holdings.emplace_back();
    bool known = open.complete;
    for (const std::string& folder : roots.lockFolders) {
      for (const std::string& name : device.lockNames) {
        const std::optional<std::string> lock = readSmallFile(folder + "/LCK.." + name);
        if (!lock) {
          known = known && errno == ENOENT;
          continue;
        }
        const std::optional<pid_t> pid = lockPid(*lock);
        if (pid && isAlive(*pid)) {
          holding = {PortUse::Held, describeHolder(roots.proc, *pid)};
          break;
        }
      }
      if (holding.use == PortUse::Held) {
        break;
      }
    }
    if (holding.use == PortUse::Held) {
      continue;
    }
    std::optional<pid_t> lowest;
    for (const std::string& path : device.paths) {
      if (const auto it = open.holders.find(path); it != open.holders.end()) {
        lowest = std::min(lowest.value_or(it->second), it->second);
      }
    }
    if (lowest) {
      holding = {PortUse::Held, describeHolder(roots.proc, *lowest)};
    } else {
      holding.use = known ? PortUse::Free : PortUse::Unknown;
    }
  }
  return holdings;
}

}  // namespace orven::platform::posix
