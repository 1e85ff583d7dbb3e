// orven-m42-cli.exe: the command-line tool on Win32, a console program.

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/Program.h"
#include "platform/WallClock.h"
#include "platform/win32/ConsoleStream.h"
#include "platform/win32/RegistryStore.h"
#include "platform/win32/Text.h"
#include "platform/win32/Win32EventLoop.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32PortDevice.h"
#include "platform/win32/Win32SerialPortList.h"
#include "platform/win32/WinApi.h"

namespace {

namespace win32 = orven::platform::win32;

// Standard output or error: a console gets UTF-16 text, a file or pipe the UTF-8 bytes
// through the C library (in text mode: lines end in CR LF, as Windows programs write them).
class StandardStream {
 public:
  StandardStream(DWORD handleId, std::ostream& library) : m_library(library) {
    HANDLE handle = GetStdHandle(handleId);
    if (win32::isConsole(handle)) {
      m_handle = handle;
      m_console = std::make_unique<win32::ConsoleStreamBuf>(handle);
      m_stream = std::make_unique<std::ostream>(m_console.get());
    }
  }
  ~StandardStream() { stream().flush(); }
  StandardStream(const StandardStream&) = delete;
  StandardStream& operator=(const StandardStream&) = delete;

  std::ostream& stream() { return m_stream ? *m_stream : m_library; }
  bool isTerminal() const { return m_console != nullptr; }
  // The console window's width less one: a console without terminal sequences (before Windows
  // 10) moves to the next line as soon as the last column is written, and the line's end would
  // then leave an empty line. 0 for a file or a pipe.
  std::size_t columns() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (m_handle == nullptr || GetConsoleScreenBufferInfo(m_handle, &info) == 0) {
      return 0;
    }
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    return width > 1 ? static_cast<std::size_t>(width - 1) : 0;
  }

 private:
  std::ostream& m_library;
  HANDLE m_handle = nullptr;  // the console's, when there is one
  std::unique_ptr<win32::ConsoleStreamBuf> m_console;
  std::unique_ptr<std::ostream> m_stream;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.push_back(win32::narrow(argv[i]));
  }
  StandardStream out(STD_OUTPUT_HANDLE, std::cout);
  StandardStream err(STD_ERROR_HANDLE, std::cerr);

  // The serial device raises its events through the loop's gate, on message-only windows: the
  // program has no window of its own.
  win32::Win32EventLoop loop;
  win32::WindowEvents events(loop.gate());
  // A network URL opens the network line, anything else the COM port.
  win32::Win32PortDevice serial(events);
  const win32::Win32PortNames ports;
  const win32::Win32SerialPortList portList;
  const orven::platform::SystemWallClock wallClock;
  win32::RegistryStore settings;
  win32::Win32Files files;
  orven::cli::Platform platform{.serial = serial.device(),
                                .ports = ports,
                                .portList = portList,
                                .clock = loop,
                                .loop = loop,
                                .wallClock = wallClock,
                                .settings = settings,
                                .files = files,
                                .out = out.stream(),
                                .err = err.stream(),
                                .outIsTerminal = out.isTerminal(),
                                .errIsTerminal = err.isTerminal(),
                                .mqtt = nullptr,  // the mqtt subcommand is built on Linux only
                                .hostName = {},
                                .outColumns = out.columns(),
                                // serve's servers are built on Linux only
                                .tcp = nullptr,
                                .metrics = nullptr};
  return orven::cli::runCommandLine(args, platform);
}
