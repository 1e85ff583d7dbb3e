// orven-m42-cli on Linux: the POSIX platform, handed to the command-line front end.

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Program.h"
#include "platform/WallClock.h"
#include "platform/posix/FileSettingsStore.h"
#include "platform/posix/HttplibMetricsServer.h"
#include "platform/posix/LinuxPortNames.h"
#include "platform/posix/LinuxSerialPortList.h"
#include "platform/posix/MosquittoClient.h"
#include "platform/posix/PollLoop.h"
#include "platform/posix/PosixFiles.h"
#include "platform/posix/PosixSerialDevice.h"
#include "platform/posix/PosixTcpServer.h"
#include "platform/posix/PosixSocket.h"
#include "session/NetworkLine.h"
#include "session/PortDevice.h"

namespace {

// The columns of the terminal standard output is; 0 when it is none.
std::size_t terminalColumns() {
  winsize size{};
  if (::isatty(STDOUT_FILENO) != 1 || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
    return 0;
  }
  return size.ws_col;
}

}  // namespace

int main(int argc, char** argv) {
  namespace posix = orven::platform::posix;
  // Lines go out as they are written (std::flush), not in step with C's stdio.
  std::ios::sync_with_stdio(false);

  posix::PollLoop loop;
  posix::PosixSerialDevice serialDevice(loop);
  posix::PollLoopEvents socketEvents(loop);
  posix::PosixSocket socket(socketEvents);
  orven::session::NetworkLine network(socket);
  // A network URL opens the network line, anything else the serial device.
  orven::session::PortDevice serial(serialDevice, network);
  const std::string configFolder = posix::defaultConfigFolder();
  posix::FileSettingsStore settings(configFolder);
  posix::PosixFiles files;
  const posix::LinuxPortNames ports(posix::toolSettingsFile(configFolder));
  const posix::LinuxSerialPortList portList;
  const orven::platform::SystemWallClock wallClock;
  posix::MosquittoClient mqtt(loop);
  posix::PosixTcpServer tcp(loop);
  posix::HttplibMetricsServer metrics;
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  orven::cli::Platform platform{serial,
                                ports,
                                portList,
                                loop,
                                loop,
                                wallClock,
                                settings,
                                files,
                                std::cout,
                                std::cerr,
                                ::isatty(STDOUT_FILENO) == 1,
                                ::isatty(STDERR_FILENO) == 1,
                                &mqtt,
                                host,
                                terminalColumns(),
                                &tcp,
                                &metrics};
  int code = orven::cli::runCommandLine(std::vector<std::string>(argv + 1, argv + argc), platform);
  // The last of standard output reaches its file at the close (on NFS, say); a failure there
  // is as much a failed write as any other.
  if (::close(STDOUT_FILENO) != 0 && errno != EBADF && errno != EINTR) {
    const std::string text = orven::cli::outputFailureText(errno);
    if (!text.empty()) {
      std::cerr << orven::cli::kProgramName << ": " << text << '\n';
    }
    if (code == 0) {
      code = 1;
    }
  }
  return code;
}
