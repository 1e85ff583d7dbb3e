// The serial device list on fake system trees made in a temporary folder: sysfs as the kernel
// lays it out, /dev with its by-id links, lock folders and /proc. The device nodes are FIFOs
// watched for opens, so a list that opened one would show it.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "PosixTestSupport.h"
#include "platform/posix/LinuxSerialPortList.h"

namespace orven::platform::posix::test {
namespace {

// One entry of a fake tree; paths are inside the tree ("/sys/class/tty/ttyS0").
struct Node {
  enum class Kind {
    File,
    Folder,    // with `mode`, set once the whole tree is made
    Fifo,      // a device node
    Link,      // to another path of the tree, written relative as sysfs and udev write them
    Text,      // a link whose text is `data` as it is ("socket:[7]", "/dev/pts/3")
    TreeText,  // a link whose text is the absolute path of `data` in the tree, as /proc shows it
  };
  Kind kind;
  std::string path;
  std::string data;
  mode_t mode = 0755;
};

using Tree = std::vector<Node>;

Node file(std::string path, std::string content) {
  return {Node::Kind::File, std::move(path), std::move(content)};
}
Node link(std::string path, std::string target) {
  return {Node::Kind::Link, std::move(path), std::move(target)};
}

Tree operator+(Tree a, const Tree& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A tty of sysfs: its folder under the device, the class link, and the device node.
Tree tty(const std::string& device, const std::string& name, const std::string& type = "") {
  const std::string folder = device + "/tty/" + name;
  Tree tree{link(folder + "/device", device),
            link("/sys/class/tty/" + name, folder),
            {Node::Kind::Fifo, "/dev/" + name, {}}};
  if (!type.empty()) {
    tree.push_back(file(folder + "/type", type + "\n"));
  }
  return tree;
}

Tree driver(const std::string& device, const std::string& bus, const std::string& name) {
  return {link(device + "/driver", "/sys/bus/" + bus + "/drivers/" + name),
          {Node::Kind::Folder, "/sys/bus/" + bus + "/drivers/" + name, {}}};
}

constexpr const char* kUsbDevice = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
constexpr const char* kFtdiPort = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0";
constexpr const char* kFtdiById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";

// An FTDI adapter: the usb_device, its interface, the usb-serial port and its tty.
Tree usbAdapter() {
  const std::string usb = kUsbDevice;
  return Tree{
             file(usb + "/idVendor", "0403\n"),     file(usb + "/idProduct", "6001\n"),
             file(usb + "/manufacturer", "FTDI\n"), file(usb + "/product", "FT232R USB UART\n"),
             file(usb + "/serial", "A1B2C3\n"),     file(usb + "/1-2:1.0/bInterfaceNumber", "00\n"),
             link(kFtdiById, "/dev/ttyUSB0")} +
         driver(usb + "/1-2:1.0", "usb", "ftdi_sio") + driver(kFtdiPort, "usb-serial", "ftdi_sio") +
         tty(kFtdiPort, "ttyUSB0");
}

// A CDC ACM device: the tty hangs off the interface itself; it has no serial number.
Tree acmDevice() {
  const std::string usb = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3";
  return Tree{file(usb + "/idVendor", "2341\n"), file(usb + "/idProduct", "0043\n"),
              file(usb + "/manufacturer", "Arduino (www.arduino.cc)\n"),
              file(usb + "/product", "Uno\n"),
              link("/dev/serial/by-id/usb-Arduino__www.arduino.cc__Uno-if00", "/dev/ttyACM0")} +
         driver(usb + "/1-3:1.0", "usb", "cdc_acm") + tty(usb + "/1-3:1.0", "ttyACM0");
}

// Terminals that are no serial devices: no device link.
Tree virtualTerminals() {
  return {file("/sys/devices/virtual/tty/tty0/dev", "4:0\n"),
          link("/sys/class/tty/tty0", "/sys/devices/virtual/tty/tty0"),
          file("/sys/devices/virtual/tty/console/dev", "5:1\n"),
          link("/sys/class/tty/console", "/sys/devices/virtual/tty/console")};
}

// A process of the fake /proc with the given descriptors (fd number, tree path it has open).
Tree process(int pid, const std::string& program,
             const std::vector<std::pair<int, std::string>>& fds = {}) {
  const std::string folder = "/proc/" + std::to_string(pid);
  Tree tree{file(folder + "/comm", program + "\n"), {Node::Kind::Folder, folder + "/fd", {}}};
  for (const auto& [fd, path] : fds) {
    tree.push_back({Node::Kind::TreeText, folder + "/fd/" + std::to_string(fd), path});
  }
  return tree;
}

// A /proc with nothing of interest: a process holding other files, and the self link.
Tree quietProc() {
  return Tree{{Node::Kind::Text, "/proc/17/fd/0", "/dev/pts/3"},
              {Node::Kind::Text, "/proc/17/fd/1", "socket:[99]"},
              {Node::Kind::Text, "/proc/self", "17"}} +
         process(17, "bash", {{2, "/dev/null"}});
}

std::string asciiLock(pid_t pid) {
  std::string text = std::to_string(pid);
  return std::string(10 - text.size(), ' ') + text + "\n";
}

std::string binaryLock(pid_t pid) {
  const std::int32_t value = pid;
  std::string bytes(sizeof value, '\0');
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// The pid of a process that has ended and been reaped.
pid_t stalePid() {
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

struct Pids {
  pid_t self;
  pid_t stale;
};

struct TreeCase {
  const char* name;
  std::function<Tree(const Pids&)> tree;
  // One line per device: path, by-id name, USB strings and ids, use and holder.
  std::function<std::vector<std::string>(const Pids&)> expected;
  bool unprivileged = false;  // listed without the capabilities that override permissions
};

void PrintTo(const TreeCase& c, std::ostream* os) {
  *os << c.name;
}

const char* useName(PortUse use) {
  switch (use) {
    case PortUse::Free:
      return "free";
    case PortUse::Held:
      return "held";
    case PortUse::Unknown:
      break;
  }
  return "unknown";
}

std::string inTree(const std::string& path, const std::string& root) {
  return path.starts_with(root) ? path.substr(root.size()) : path;
}

std::string describe(const SerialPortInfo& port, const std::string& root) {
  std::string line = inTree(port.path, root);
  if (!port.byIdName.empty()) {
    line += " by-id=" + inTree(port.byIdName, root);
  }
  if (!port.vendorId.empty() || !port.productId.empty()) {
    line += " usb=" + port.vendorId + ":" + port.productId + "|" + port.vendor + "|" +
            port.product + "|" + port.serialNumber;
  }
  line += std::string(" ") + useName(port.use);
  if (!port.holder.empty()) {
    line += " by " + port.holder;
  }
  return line;
}

const std::string kFtdiLine =
    std::string("/dev/ttyUSB0 by-id=") + kFtdiById + " usb=0403:6001|FTDI|FT232R USB UART|A1B2C3";
const std::string kAcmLine =
    "/dev/ttyACM0 by-id=/dev/serial/by-id/usb-Arduino__www.arduino.cc__Uno-if00"
    " usb=2341:0043|Arduino (www.arduino.cc)|Uno|";

class SerialPortListTest : public ::testing::TestWithParam<TreeCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(m_root.isValid()); }

  void make(const Tree& tree) {
    std::vector<const Node*> folders;
    for (const Node& node : tree) {
      const std::string path = root() + node.path;
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      switch (node.kind) {
        case Node::Kind::File:
          ASSERT_TRUE(writeFile(path, node.data)) << node.path;
          break;
        case Node::Kind::Folder:
          std::filesystem::create_directories(path);
          folders.push_back(&node);
          break;
        case Node::Kind::Fifo:
          ASSERT_EQ(::mkfifo(path.c_str(), 0660), 0) << node.path;
          break;
        case Node::Kind::Link: {
          const auto target = std::filesystem::path(node.data).lexically_relative(
              std::filesystem::path(node.path).parent_path());
          ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << node.path;
          break;
        }
        case Node::Kind::Text:
          ASSERT_EQ(::symlink(node.data.c_str(), path.c_str()), 0) << node.path;
          break;
        case Node::Kind::TreeText:
          ASSERT_EQ(::symlink((root() + node.data).c_str(), path.c_str()), 0) << node.path;
          break;
      }
    }
    for (const Node* folder : folders) {
      ASSERT_EQ(::chmod((root() + folder->path).c_str(), folder->mode), 0);
    }
  }

  SystemRoots roots() const {
    return {root() + "/sys",
            root() + "/dev",
            {root() + "/var/lock", root() + "/run/lock"},
            root() + "/proc"};
  }
  const std::string& root() const { return m_root.path(); }

 private:
  TempFolder m_root;
};

TEST_P(SerialPortListTest, ListsWhatTheTreeHolds) {
  const TreeCase& c = GetParam();
  const Pids pids{::getpid(), stalePid()};
  make(c.tree(pids));
  std::filesystem::create_directories(root() + "/dev");

  // Every open of a file in /dev, the device nodes, is reported here.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, (root() + "/dev").c_str(), IN_OPEN), 0);

  std::vector<SerialPortInfo> ports;
  {
    std::optional<WithoutFileOverride> unprivileged;
    if (c.unprivileged) {
      unprivileged.emplace();
    }
    ports = LinuxSerialPortList(roots()).list();
  }
  std::vector<std::string> lines;
  for (const SerialPortInfo& port : ports) {
    lines.push_back(describe(port, root()));
  }
  EXPECT_EQ(lines, c.expected(pids));

  alignas(inotify_event) char events[4096];
  const ssize_t length = ::read(watch, events, sizeof events);
  for (ssize_t at = 0; at < length;) {
    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
    EXPECT_TRUE(event->mask & IN_ISDIR) << "opened /dev/" << (event->len ? event->name : "");
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  ::close(watch);
}

std::vector<std::string> none(const Pids&) {
  return {};
}

INSTANTIATE_TEST_SUITE_P(
    Trees, SerialPortListTest,
    ::testing::Values(
        TreeCase{"NoSerialDevices", [](const Pids&) { return virtualTerminals() + quietProc(); },
                 none},
        TreeCase{"NoSysfs", [](const Pids&) { return quietProc(); }, none},
        TreeCase{"UsbAdapter", [](const Pids&) { return usbAdapter() + quietProc(); },
                 [](const Pids&) { return std::vector<std::string>{kFtdiLine + " free"}; }},
        TreeCase{"AcmDeviceBesideAnAdapter",
                 [](const Pids&) { return acmDevice() + usbAdapter() + quietProc(); },
                 [](const Pids&) {
                   return std::vector<std::string>{kAcmLine + " free", kFtdiLine + " free"};
                 }},
        // ttyS1 and ttyS2 are the 8250 driver's ports without a UART, on a kernel with the
        // serial core's own devices between driver and tty and on one without them. A port
        // of another driver is kept whatever its type says.
        TreeCase{"LegacyPortsWithoutAUartLeftOut",
                 [](const Pids&) {
                   const std::string pnp = "/sys/devices/pnp0/00:04";
                   const std::string legacy = "/sys/devices/platform/serial8250";
                   const std::string amba = "/sys/devices/platform/fe201000.serial";
                   return virtualTerminals() + quietProc() + driver(pnp, "pnp", "serial") +
                          driver(pnp + "/00:04:0", "serial-base", "ctrl") +
                          driver(pnp + "/00:04:0/00:04:0.0", "serial-base", "port") +
                          tty(pnp + "/00:04:0/00:04:0.0", "ttyS0", "4") +
                          driver(legacy, "platform", "serial8250") +
                          driver(legacy + "/serial8250:0", "serial-base", "ctrl") +
                          driver(legacy + "/serial8250:0/serial8250:0.1", "serial-base", "port") +
                          tty(legacy + "/serial8250:0/serial8250:0.1", "ttyS1", "0") +
                          tty(legacy, "ttyS2", "0") +
                          driver(legacy + "/serial8250:0/serial8250:0.3", "serial-base", "port") +
                          tty(legacy + "/serial8250:0/serial8250:0.3", "ttyS3", "4") +
                          driver(amba, "amba", "uart-pl011") + tty(amba, "ttyAMA0", "0");
                 },
                 [](const Pids&) {
                   return std::vector<std::string>{"/dev/ttyAMA0 free", "/dev/ttyS0 free",
                                                   "/dev/ttyS3 free"};
                 }},
        TreeCase{"LockedWithAnAsciiPid",
                 [](const Pids& p) {
                   return usbAdapter() + quietProc() + process(p.self, "minicom") +
                          Tree{file("/var/lock/LCK..ttyUSB0", asciiLock(p.self))};
                 },
                 [](const Pids& p) {
                   return std::vector<std::string>{kFtdiLine + " held by minicom (pid " +
                                                   std::to_string(p.self) + ")"};
                 }},
        TreeCase{"LockedWithABinaryPid",
                 [](const Pids& p) {
                   return usbAdapter() + quietProc() +
                          Tree{file("/run/lock/LCK..ttyUSB0", binaryLock(p.self))};
                 },
                 [](const Pids& p) {
                   return std::vector<std::string>{kFtdiLine + " held by pid " +
                                                   std::to_string(p.self)};
                 }},
        TreeCase{"StaleLocksHoldNothing",
                 [](const Pids& p) {
                   return usbAdapter() + acmDevice() + quietProc() +
                          Tree{file("/var/lock/LCK..ttyUSB0", asciiLock(p.stale)),
                               file("/run/lock/LCK..ttyUSB0", "garbage\n"),
                               file("/var/lock/LCK..ttyACM0", binaryLock(p.stale)),
                               file("/run/lock/LCK..ttyACM0", binaryLock(0))};
                 },
                 [](const Pids&) {
                   return std::vector<std::string>{kAcmLine + " free", kFtdiLine + " free"};
                 }},
        // Two processes have the adapter open; the lower pid is named (900, listed after 4242
        // in /proc). A stale lock changes nothing.
        TreeCase{"HeldByAnOpenDescriptor",
                 [](const Pids& p) {
                   return usbAdapter() + acmDevice() + quietProc() +
                          process(4242, "cat", {{7, "/dev/ttyUSB0"}}) +
                          process(900, "picocom", {{3, "/dev/ttyUSB0"}, {4, "/dev/null"}}) +
                          Tree{file("/var/lock/LCK..ttyUSB0", asciiLock(p.stale))};
                 },
                 [](const Pids&) {
                   return std::vector<std::string>{kAcmLine + " free",
                                                   kFtdiLine + " held by picocom (pid 900)"};
                 }},
        // A process whose descriptors cannot be read might hold any device; a live lock still
        // tells.
        TreeCase{"UnreadableDescriptors",
                 [](const Pids& p) {
                   return usbAdapter() + acmDevice() + quietProc() + process(p.self, "minicom") +
                          Tree{{Node::Kind::Folder, "/proc/99/fd", {}, 0},
                               file("/var/lock/LCK..ttyACM0", asciiLock(p.self))};
                 },
                 [](const Pids& p) {
                   return std::vector<std::string>{
                       kAcmLine + " held by minicom (pid " + std::to_string(p.self) + ")",
                       kFtdiLine + " unknown"};
                 },
                 true},
        TreeCase{
            "UnreadableLock",
            [](const Pids&) {
              return usbAdapter() + quietProc() + Tree{{Node::Kind::Folder, "/var/lock", {}, 0}};
            },
            [](const Pids&) { return std::vector<std::string>{kFtdiLine + " unknown"}; }, true},
        TreeCase{"NoProc", [](const Pids&) { return usbAdapter(); },
                 [](const Pids&) { return std::vector<std::string>{kFtdiLine + " unknown"}; }}),
    [](const ::testing::TestParamInfo<TreeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace orven::platform::posix::test
