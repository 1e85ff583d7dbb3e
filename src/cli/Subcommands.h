#pragma once
// The subcommands of orven-m42-cli over one link to the meter: parsed options in, the
// session's operations called, their results formatted and turned into exit codes.
// Subcommands.cpp opens the link and reads, Watch.cpp, Write.cpp, Scan.cpp and Mqtt.cpp hold
// the subcommands named so.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Invocation.h"
#include "cli/Output.h"
#include "cli/Program.h"
#include "meter/Decoder.h"
#include "protocol/Requests.h"
#include "session/FrameLog.h"
#include "session/MeterClient.h"
#include "session/MeterOperations.h"
#include "session/MeterSettings.h"
#include "session/Scan.h"
#include "session/SerialChannel.h"

namespace orven::cli {

inline constexpr int kDone = 0;
inline constexpr int kDeviceError = 1;
inline constexpr int kUsageError = 2;
inline constexpr int kNoAnswer = 3;
inline constexpr int kWriteDiffers = 4;
inline constexpr int kSettingsDiffer = 5;

class Subcommands {
 public:
  Subcommands(Platform& platform, Invocation invocation)
      : m_platform(platform),
        m_invocation(std::move(invocation)),
        m_channel(platform.serial, platform.ports),
        m_frameLog(m_invocation.command == Command::Monitor ? session::FrameLog::Mode::Listening
                                                            : session::FrameLog::Mode::Own),
        m_tap(m_channel, platform.clock, m_frameLog),
        m_client(m_tap, platform.loop, platform.clock,
                 {m_invocation.timeout, m_invocation.retries}) {
    m_channel.onOpened([this](const session::PortTarget& target) {
      m_frameLog.settle(m_platform.clock.nowMicroseconds());
      m_frameLog.setBaudRate(target.settings.baudRate);
      m_client.setFrameSilence(protocol::frameSilenceMicroseconds(target.settings.baudRate));
    });
    if (m_invocation.registers.empty()) {
      for (int reg = 0; reg < meter::kRegisterCount; ++reg) {
        m_invocation.registers.push_back(reg);
      }
    }
  }

  int run();
  // `code`, or 1 when standard output could not take all that was written to it (said once).
  int finish(int code);

 private:
  std::ostream& out() { return m_platform.out; }
  std::ostream& err() { return m_platform.err << kProgramName << ": "; }

  int usageError(const std::string& message);

  // Flushes standard output: false, said on standard error, when it did not take all that was
  // written to it.
  bool outputWritten();

  std::string linkText() const;

  // The port and address to use, from the command line or as the window stored them.
  int resolveLink();

  // A device error when the last read of the stored settings failed (said on standard error).
  int settingsFailure();

  int openFailure(const std::string& what);

  int openLink();

  // What a failed exchange means for the exit code, said on standard error.
  int answerFailure(session::Answer answer, const std::string& what);
  // Why the client rejected the last reply: "bad CRC", "exception 2 (illegal data address)".
  std::string rejectionText() const;

  Format formatOr(Format terminal, Format otherwise) const {
    return m_invocation.format.value_or(m_platform.outIsTerminal ? terminal : otherwise);
  }

  // False when standard output failed (see outputWritten()).
  bool printReading(Format format, const platform::LocalTime& time,
                    const meter::RegisterRows& rows);

  int read();

  std::uint8_t id() const { return static_cast<std::uint8_t>(m_link.id); }

  // watch

  int watch();

  // write

  int write();

  // A raw value above the write limit without --clamp: refused, nothing sent.
  int refusedAboveLimit(int reg, const std::string& name, std::int64_t raw);
  // A scaled value that no raw value up to the write limit shows: refused in the register's
  // unit and range.
  int refusedScaledRange(int reg, const std::string& name, session::WriteOutcome outcome,
                         std::uint16_t scaling);

  // settings save, diff, apply (Settings.cpp)

  int settingsSave();
  int settingsDiff();
  int settingsApply();
  // The file of --file read and checked whole; its problems said on standard error.
  std::optional<session::SettingsFile> readSettings();

  // ttl-mode

  int ttlMode();

  // --trace: each frame logged, on standard error.
  void startTrace();
  std::string frameText(const session::LoggedFrame& frame) const;

  // monitor (Monitor.cpp)

  int monitor();

  // mqtt (Mqtt.cpp)

  int mqtt();

  // ports and scan

  int comNumberNaming(const platform::SerialPortInfo& info) const;

  std::vector<ListedPort> listedPorts() const;

  int ports();

  int scan();

  void clearProgress(bool progress);

  // False when standard output failed (see outputWritten()).
  bool reportFound(const session::ScanPort& port, int baud, int id);

  Platform& m_platform;
  Invocation m_invocation;
  session::SerialChannel m_channel;
  // Every frame on the link, framed for --trace and monitor.
  session::FrameLog m_frameLog;
  session::LineTap m_tap;
  session::MeterClient m_client;
  session::PortTarget m_target;
  LinkName m_link;
  bool m_outputFailed = false;
};

}  // namespace orven::cli
