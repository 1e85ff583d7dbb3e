// The holder of a serial device on a real pseudo-terminal, reached through a link, with lock
// files in a folder of the test's own and the system's /proc: the lookup the busy open and the
// port list share. The port list's own test covers the same rules on a fake /proc.

#include "platform/posix/DeviceHolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "PosixTestSupport.h"
#include "support/PseudoTerminal.h"

namespace orven::platform::posix::test {
namespace {

std::string processName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

std::string binaryLock(std::int32_t pid) {
  std::string bytes(sizeof pid, '\0');
  std::memcpy(bytes.data(), &pid, sizeof pid);
  return bytes;
}

// A lock file names the holder when its process lives; otherwise /proc does (here the test
// itself, through the pseudo-terminal's probe, holds the slave).
TEST(DeviceHolderTest, ComesFromALiveLockFileElseFromProc) {
  orven::test::PseudoTerminal pty;
  ASSERT_TRUE(pty.isValid());
  const TempFolder folder;
  ASSERT_TRUE(folder.isValid());
  const std::string link = folder.path() + "/meter";
  ASSERT_EQ(::symlink(pty.slavePath().c_str(), link.c_str()), 0);
  const std::string lockFolder = folder.path() + "/lock";
  ASSERT_EQ(::mkdir(lockFolder.c_str(), 0755), 0);
  const HolderRoots roots{{"/nonexistent-lock-folder", lockFolder}, "/proc"};

  const DeviceNames names = deviceNames(link);
  const std::string nodeName = pty.slavePath().substr(pty.slavePath().rfind('/') + 1);
  EXPECT_EQ(names.lockNames, (std::vector<std::string>{nodeName, "meter"}));
  EXPECT_EQ(names.paths, (std::vector<std::string>{pty.slavePath(), link}));

  const std::string self = processName(::getpid()) + " (pid " + std::to_string(::getpid()) + ")";
  const std::string init = processName(1) + " (pid 1)";
  ASSERT_NE(processName(1), "");
  const struct {
    const char* name;
    std::string lockName;
    std::string content;
    std::string holder;
  } cases[] = {
      {"live, named after the node", nodeName, "         1\n", init},
      {"live, named after the link", "meter", "1\n", init},
      {"live, a binary int", nodeName, binaryLock(1), init},
      {"stale", nodeName, "2147483647\n", self},
      {"not a process id", nodeName, "uucp\n", self},
      {"none", "", "", self},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string lockFile = lockFolder + "/LCK.." + c.lockName;
    if (!c.lockName.empty()) {
      std::ofstream(lockFile, std::ios::binary) << c.content;
    }
    const std::vector<DeviceHolding> found = findHolders(std::span(&names, 1), roots);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].use, PortUse::Held);
    EXPECT_EQ(found[0].holder, c.holder);
    std::remove(lockFile.c_str());
  }

  // Nothing holds a file nobody has open, and nothing keeps the lookup from knowing that.
  const std::string plain = folder.path() + "/plain";
  ASSERT_TRUE(writeFile(plain, "not a device"));
  const DeviceNames free[] = {deviceNames(plain)};
  const std::vector<DeviceHolding> none = findHolders(free, roots);
  ASSERT_EQ(none.size(), 1U);
  EXPECT_TRUE(none[0].holder.empty());
}

}  // namespace
}  // namespace orven::platform::posix::test
