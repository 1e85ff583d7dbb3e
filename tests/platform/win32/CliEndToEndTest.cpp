// orven-m42-cli.exe itself against the virtual meter, from the outside, as a script would run
// it: run-end-to-end.sh puts the meter (address 1, values kept still) on the pseudo-terminal
// that COM1 is mapped to and starts this test, which runs the program with its output going to
// files or pipes and reads what it printed; it stops a watch with Ctrl+C, and unplugs the meter
// and plugs in another at the same path while one runs. Without the script's environment it is
// skipped.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/Text.h"
#include "platform/win32/WinApi.h"

namespace orven::test::win32 {
namespace {

using platform::win32::widen;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

struct Outcome {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out;
  std::string err;
};

std::wstring temporaryFile() {
  wchar_t folder[MAX_PATH] = {};
  wchar_t file[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"orv", 0, file);
  return file;
}

// A started program, ended by force if it still runs when this goes (a failed check).
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (m_process.hProcess != nullptr) {
      if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(m_process.hProcess, 0xDEAD);
        WaitForSingleObject(m_process.hProcess, 5000);
      }
      CloseHandle(m_process.hThread);
      CloseHandle(m_process.hProcess);
    }
  }

  // Standard output and error go to `out` and `err` (inheritable handles).
  bool start(std::wstring commandLine, HANDLE out, HANDLE err, DWORD flags) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = err;
    return CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                          nullptr, &startup, &m_process) != FALSE;
  }
  // Its exit code once it has ended, within `limit` ms; STILL_ACTIVE otherwise.
  DWORD exitCode(DWORD limit) const {
    DWORD code = STILL_ACTIVE;
    WaitForSingleObject(m_process.hProcess, limit);
    GetExitCodeProcess(m_process.hProcess, &code);
    return code;
  }
  HANDLE handle() const { return m_process.hProcess; }
  DWORD id() const { return m_process.dwProcessId; }

 private:
  PROCESS_INFORMATION m_process{};
};

// A file for a program's output, which the handle writes to (inherited by the program).
struct OutputFile {
  OutputFile() {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~OutputFile() { DeleteFileW(path.c_str()); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // What the program wrote; closes the handle.
  std::string contents() {
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::wstring path = temporaryFile();
  HANDLE handle = INVALID_HANDLE_VALUE;
};

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    m_program = environment("ORVEN_TEST_PROGRAM");
    if (m_program.empty()) {
      GTEST_SKIP() << "needs the virtual meter of run-end-to-end.sh";
    }
  }

  std::wstring commandLine(const std::wstring& arguments) const {
    return L"\"" + widen(m_program) + L"\" " + arguments;
  }

  // Runs the program with `arguments` (no console: its output goes to files) and waits for it.
  Outcome run(const std::wstring& arguments) {
    OutputFile out;
    OutputFile err;
    Outcome result;
    Child child;
    if (child.start(commandLine(arguments), out.handle, err.handle, 0)) {
      result.exitCode = child.exitCode(60000);
    }
    result.out = out.contents();
    result.err = err.contents();
    return result;
  }

  std::string m_program;
};

// The lines of `text`, each of which must end in CR LF (standard output is in text mode).
std::vector<std::string> crlfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a line without its end: " << text.substr(begin);
      break;
    }
    EXPECT_TRUE(end > begin && text[end - 1] == '\r') << "line " << lines.size() + 1;
    lines.push_back(text.substr(begin, end - begin - (end > begin && text[end - 1] == '\r')));
    begin = end + 1;
  }
  return lines;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  for (std::string cell; std::getline(in, cell, ',');) {
    cells.push_back(cell);
  }
  return cells;
}

TEST_F(Cli, ReadPrintsTheMetersRegistersAsJson) {
  const Outcome read = run(L"read --port COM1 --format json");
  ASSERT_EQ(read.exitCode, 0u) << read.err;
  const nlohmann::json reading = nlohmann::json::parse(read.out, nullptr, false);
  ASSERT_FALSE(reading.is_discarded()) << read.out;
  EXPECT_EQ(reading["port"], "COM1");
  EXPECT_EQ(reading["device"], "\\\\.\\COM1");
  EXPECT_EQ(reading["baud"], 9600);
  EXPECT_EQ(reading["id"], 1);
  EXPECT_TRUE(reading["time"].get<std::string>().starts_with("20")) << reading["time"];
  const nlohmann::json& registers = reading["registers"];
  ASSERT_EQ(registers.size(), 42u);
  for (std::size_t i = 0; i < registers.size(); ++i) {
    EXPECT_EQ(registers[i]["address"], i);
  }
  // Register 0 is the meter's own address; the units come through as UTF-8.
  EXPECT_EQ(registers[0]["raw"], 1);
  EXPECT_EQ(registers[3]["unit"], "V");
  EXPECT_EQ(registers[4]["unit"], "A");
  EXPECT_EQ(registers[5]["unit"], "\xE2\x84\x83");  // ℃
  EXPECT_TRUE(registers[3]["value"].is_number());
  EXPECT_TRUE(crlfLines(read.out).size() > 42);
}

TEST_F(Cli, WatchWritesTheHeaderAndOneCsvLinePerReading) {
  const Outcome watch = run(L"watch --count 3 --port COM1");
  ASSERT_EQ(watch.exitCode, 0u) << watch.err;
  const std::vector<std::string> lines = crlfLines(watch.out);
  ASSERT_EQ(lines.size(), 4u) << watch.out;
  const std::vector<std::string> header = fields(lines[0]);
  ASSERT_EQ(header.size(), 43u) << lines[0];
  EXPECT_EQ(header[0], "time");
  EXPECT_EQ(header[1], "0x0000");
  EXPECT_EQ(header[6], "0x0005 [\xE2\x84\x83]");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> cells = fields(lines[i]);
    EXPECT_EQ(cells.size(), header.size()) << lines[i];
    EXPECT_TRUE(cells[0].starts_with("20")) << lines[i];
    EXPECT_EQ(cells[1], "1") << lines[i];
  }
  EXPECT_NE(watch.err.find("3 readings written, 0 replies lost, 0 rejected, 0 reconnects"),
            std::string::npos)
      << watch.err;
}

// What a program writes to a pipe, read as it comes.
class PipeOutput {
 public:
  PipeOutput() {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    CreatePipe(&m_read, &m_write, &inherited, 0);
    SetHandleInformation(m_read, HANDLE_FLAG_INHERIT, 0);
  }
  ~PipeOutput() {
    CloseHandle(m_read);
    closeWriteEnd();
  }
  PipeOutput(const PipeOutput&) = delete;
  PipeOutput& operator=(const PipeOutput&) = delete;

  HANDLE writeEnd() const { return m_write; }
  // Once the program has it.
  void closeWriteEnd() {
    if (m_write != nullptr) {
      CloseHandle(m_write);
      m_write = nullptr;
    }
  }
  // Reads until `enough` holds, the program has ended and closed the pipe, or 20 s have
  // passed; the pause between looks waits on the program's end. Returns enough().
  template <class Enough>
  bool readUntil(const Child& child, Enough enough) {
    const ULONGLONG deadline = GetTickCount64() + 20000;
    while (!enough() && GetTickCount64() < deadline) {
      DWORD available = 0;
      if (!PeekNamedPipe(m_read, nullptr, 0, nullptr, &available, nullptr)) {
        break;
      }
      if (available == 0) {
        WaitForSingleObject(child.handle(), 20);
        continue;
      }
      std::string chunk(available, '\0');
      DWORD got = 0;
      ReadFile(m_read, chunk.data(), available, &got, nullptr);
      m_text.append(chunk, 0, got);
    }
    return enough();
  }
  bool readUntilFound(const Child& child, const std::string& part) {
    return readUntil(child, [&] { return m_text.find(part) != std::string::npos; });
  }
  const std::string& text() const { return m_text; }
  long lineCount() const {
    return static_cast<long>(std::count(m_text.begin(), m_text.end(), '\n'));
  }

 private:
  HANDLE m_read = nullptr;
  HANDLE m_write = nullptr;
  std::string m_text;
};

// `watch` in a console of its own, which Ctrl+C is generated for, its output through pipes.
class Watch : public Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
    if (IsSkipped()) {
      return;
    }
    if (watchedPort().empty()) {
      GTEST_SKIP() << "needs the ser2net of run-end-to-end.sh";
    }
    ASSERT_TRUE(
        m_child.start(commandLine(L"watch --port " + widen(watchedPort()) + L" --interval 0.5"),
                      m_out.writeEnd(), m_err.writeEnd(), CREATE_NEW_CONSOLE));
    m_out.closeWriteEnd();
    m_err.closeWriteEnd();
  }

  virtual std::string watchedPort() const { return "COM1"; }

  // Ctrl+C for the program's console, which this process joins for that and ignores.
  void pressCtrlC() {
    FreeConsole();
    ASSERT_TRUE(AttachConsole(m_child.id())) << GetLastError();
    SetConsoleCtrlHandler(nullptr, TRUE);
    EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    FreeConsole();
    SetConsoleCtrlHandler(nullptr, FALSE);
  }

  // After Ctrl+C: it stops after the reading it was taking, with its summary, as a finished
  // run; returns the summary.
  std::string stopsWithItsSummary() {
    m_out.readUntil(m_child, [] { return false; });
    m_err.readUntil(m_child, [] { return false; });
    EXPECT_EQ(m_child.exitCode(20000), 0u) << m_err.text();
    const std::vector<std::string> lines = crlfLines(m_out.text());
    EXPECT_GE(lines.size(), 2u) << m_out.text();
    const std::size_t readings = lines.empty() ? 0 : lines.size() - 1;
    const std::string written =
        std::to_string(readings) + (readings == 1 ? " reading written" : " readings written");
    EXPECT_NE(m_err.text().find(written), std::string::npos) << m_err.text();
    return m_err.text();
  }

  Child m_child;
  PipeOutput m_out;
  PipeOutput m_err;
};

TEST_F(Watch, StopsAtCtrlCWithItsSummary) {
  ASSERT_TRUE(m_out.readUntil(m_child, [&] { return m_out.lineCount() >= 2; })) << m_err.text();
  ASSERT_NO_FATAL_FAILURE(pressCtrlC());
  EXPECT_NE(stopsWithItsSummary().find("0 reconnects"), std::string::npos);
}

// The script acts when the file named in `variable` appears; `file` is that file.
bool requestFromScript(const char* variable, std::wstring& file) {
  file = widen(environment(variable));
  HANDLE request = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (request == INVALID_HANDLE_VALUE) {
    return false;
  }
  CloseHandle(request);
  return true;
}

TEST_F(Cli, APortWithoutADeviceFailsWithTheReason) {
  const Outcome read = run(L"read --port COM9");
  EXPECT_EQ(read.exitCode, 1u);
  EXPECT_TRUE(read.out.empty()) << read.out;
  EXPECT_NE(read.err.find("cannot open COM9 (\\\\.\\COM9): no such device"), std::string::npos)
      << read.err;
}

// Over ser2net on the same machine (run-end-to-end.sh starts it in front of COM1's meter, with
// RFC 2217 and raw): the same registers as on COM1, and a watch that outlives a restart of the
// server.

std::vector<int> rawRegisters(const Outcome& read) {
  std::vector<int> raws;
  const nlohmann::json reading = nlohmann::json::parse(read.out, nullptr, false);
  if (reading.is_discarded() || !reading.contains("registers")) {
    ADD_FAILURE() << read.out << read.err;
    return raws;
  }
  for (const nlohmann::json& reg : reading["registers"]) {
    raws.push_back(reg["raw"].get<int>());
  }
  return raws;
}

TEST_F(Cli, ReadsOverSer2netWhatComOneGives) {
  const std::string rfc2217 = environment("ORVEN_TEST_RFC2217");
  const std::string raw = environment("ORVEN_TEST_RAW");
  if (rfc2217.empty() || raw.empty()) {
    GTEST_SKIP() << "needs the ser2net of run-end-to-end.sh";
  }
  const std::vector<int> direct = rawRegisters(run(L"read --port COM1 --format json"));
  ASSERT_EQ(direct.size(), 42u);
  EXPECT_EQ(rawRegisters(run(L"read --format json --port " + widen(rfc2217))), direct);
  EXPECT_EQ(rawRegisters(run(L"read --format json --port " + widen(raw))), direct);
  // A COM number the registry maps to the URL reaches the same line, and `ports` lists it.
  const std::wstring url = widen(rfc2217);
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\ORVEN_G7\\Ports", L"COM7", REG_SZ,
                            url.c_str(), static_cast<DWORD>((url.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  EXPECT_EQ(rawRegisters(run(L"read --format json --port COM7")), direct);
  const Outcome ports = run(L"ports --format json");
  EXPECT_NE(ports.out.find("\"device\": \"" + rfc2217 + "\""), std::string::npos) << ports.out;
  RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\ORVEN_G7\\Ports", L"COM7");
  const Outcome refused = run(L"read --port socket://127.0.0.1:1");
  EXPECT_EQ(refused.exitCode, 1u);
  EXPECT_NE(refused.err.find("127.0.0.1 port 1 refused the connection"), std::string::npos)
      << refused.err;
}

class NetworkWatch : public Watch {
 protected:
  std::string watchedPort() const override { return environment("ORVEN_TEST_RFC2217"); }
};

TEST_F(NetworkWatch, GoesOnOnceTheServerIsBack) {
  ASSERT_TRUE(m_out.readUntil(m_child, [&] { return m_out.lineCount() >= 2; })) << m_err.text();
  const std::string url = watchedPort();
  std::wstring stop;
  ASSERT_TRUE(requestFromScript("ORVEN_TEST_STOP_SERVER", stop));
  ASSERT_TRUE(
      m_err.readUntilFound(m_child, url + ": the device is gone; reconnecting when it returns"))
      << m_err.text();
  ASSERT_TRUE(m_err.readUntil(m_child, [&] {
    return GetFileAttributesW(stop.c_str()) == INVALID_FILE_ATTRIBUTES;
  })) << "ser2net was not stopped";
  const long readingsBefore = m_out.lineCount();
  std::wstring start;
  ASSERT_TRUE(requestFromScript("ORVEN_TEST_START_SERVER", start));
  ASSERT_TRUE(m_err.readUntilFound(m_child, url + ": the device is back")) << m_err.text();
  EXPECT_TRUE(m_out.readUntil(m_child, [&] { return m_out.lineCount() > readingsBefore; }))
      << m_err.text();
  ASSERT_NO_FATAL_FAILURE(pressCtrlC());
  EXPECT_NE(stopsWithItsSummary().find("1 reconnect\r\n"), std::string::npos);
}

// Last: it leaves another meter (other values, the same address) on the line.
TEST_F(Watch, GoesOnOnceTheUnpluggedMeterIsBack) {
  ASSERT_TRUE(m_out.readUntil(m_child, [&] { return m_out.lineCount() >= 2; })) << m_err.text();
  std::wstring unplug;
  ASSERT_TRUE(requestFromScript("ORVEN_TEST_UNPLUG", unplug));
  ASSERT_TRUE(m_err.readUntilFound(
      m_child, "COM1 (\\\\.\\COM1): the device is gone; reconnecting when it returns"))
      << m_err.text();
  // The script removes the request once the meter and its path are gone.
  ASSERT_TRUE(m_err.readUntil(m_child, [&] {
    return GetFileAttributesW(unplug.c_str()) == INVALID_FILE_ATTRIBUTES;
  })) << "the meter was not unplugged";
  const long readingsBefore = m_out.lineCount();

  std::wstring replug;
  ASSERT_TRUE(requestFromScript("ORVEN_TEST_REPLUG", replug));
  ASSERT_TRUE(m_err.readUntilFound(m_child, "COM1 (\\\\.\\COM1): the device is back"))
      << m_err.text();
  EXPECT_TRUE(m_out.readUntil(m_child, [&] { return m_out.lineCount() > readingsBefore; }))
      << m_err.text();
  ASSERT_NO_FATAL_FAILURE(pressCtrlC());
  EXPECT_NE(stopsWithItsSummary().find("1 reconnect\r\n"), std::string::npos);
}

}  // namespace
}  // namespace orven::test::win32
