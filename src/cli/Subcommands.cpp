/*
 * Carries one command line from its arguments to the exit code. runCommandLine() parses it and
 * passes the result of run() through finish(), which checks the output a last time. run() deals
 * first with what needs no open link, then calls resolveLink(), which fills m_target and m_link,
 * and openLink(), which uses them, and only then the subcommand. A step that fails prints its own
 * message and returns an exit code other than kDone, so its caller only has to hand that code on.
 */
#include "cli/Subcommands.h"

#include <cerrno>
#include <cstring>

#include "meter/RegisterMap.h"
#include "protocol/ReplyCheck.h"
#include "protocol/Requests.h"
#include "session/MeterTexts.h"
#include "session/PortResolution.h"
#include "session/ReadingCsv.h"
#include "session/Selections.h"
#include "session/TrafficText.h"
#include "text/Conversions.h"

namespace orven::cli {

using text::integerToText;

int Subcommands::run() {
  // Set up before any link is opened, so that the trace has the first frame too.
  if (m_invocation.trace) {
    startTrace();
  }
  // Sorts out the subcommands that open no link here and those this platform cannot run, so that
  // the latter are refused before a port is resolved or opened.
  switch (m_invocation.command) {
    case Command::Ports:
      return ports();
    case Command::Scan:
      return scan();
    case Command::Mqtt:
      if (m_platform.mqtt == nullptr) {
        return usageError("mqtt: this build has no MQTT client (it is built on Linux only)");
      }
      break;
    case Command::Serve:
      // The MQTT client is asked for only when a broker is given; without one, serve needs just
      // the two servers.
      if (m_platform.tcp == nullptr || m_platform.metrics == nullptr ||
          (!m_invocation.broker.empty() && m_platform.mqtt == nullptr)) {
        return usageError("serve: this build has no servers (serve runs on Linux only)");
      }
      break;
    default:
      break;
  }
  if (const int failed = resolveLink(); failed != kDone) {
    return failed;
  }
  if (const int failed = openLink(); failed != kDone) {
    return failed;
  }
  switch (m_invocation.command) {
    case Command::Read:
      return read();
    case Command::Watch:
      return watch();
    case Command::Write:
      return write();
    case Command::Mqtt:
    case Command::Serve:
      return mqtt();
    case Command::Monitor:
      return monitor();
    case Command::SettingsSave:
      return settingsSave();
    case Command::SettingsDiff:
      return settingsDiff();
    case Command::SettingsApply:
      return settingsApply();
    // What remains is taken for the TTL mode subcommand, which sends a command to the meter. A new
    // subcommand therefore needs its own case above, or it would end up here.
    default:
      return ttlMode();
  }
}

std::string outputFailureText(int error) {
  if (error == EPIPE) {
    return {};
  }
  return std::string("cannot write to standard output: ") +
         (error != 0 ? std::strerror(error) : "input/output error");
}

bool Subcommands::outputWritten() {
  // Once failed, it stays failed: later calls, such as the one in finish(), return false without
  // printing the message again.
  if (m_outputFailed) {
    return false;
  }
  // errno is the failed write's: the stream is checked right after each write.
  if (out().flush()) {
    return true;
  }
  const std::string text = outputFailureText(errno);
  m_outputFailed = true;
  if (!text.empty()) {
    err() << text << '\n';
  }
  return false;
}

void Subcommands::startTrace() {
  m_frameLog.onFrame([this](const session::LoggedFrame& frame) {
    m_platform.err << frameText(frame) << std::flush;
  });
}

std::string Subcommands::frameText(const session::LoggedFrame& frame) const {
  return session::frameLine(frame,
                            {m_platform.wallClock.now(), m_platform.clock.nowMicroseconds()});
}

int Subcommands::finish(int code) {
  // The last frame received ends with the silence after it, which no one waited for.
  m_frameLog.settle(std::chrono::microseconds::max());
  // Failed output turns only a success into 1; a code that already tells of another failure is
  // kept.
  if (!outputWritten() && code == kDone) {
    return kDeviceError;
  }
  return code;
}

int Subcommands::usageError(const std::string& message) {
  err() << message << '\n';
  return kUsageError;
}

std::string Subcommands::linkText() const {
  return session::linkText(m_link.port, m_link.device);
}

// Settles which port and which meter address are meant, without opening anything. m_link and
// m_target are valid only after it has returned kDone.
int Subcommands::resolveLink() {
  const session::PortResolution port = session::resolvePort(m_invocation.port, m_invocation.baud,
                                                            m_platform.ports, m_platform.settings);
  switch (port.error) {
    case session::PortError::None:
      break;
    // These three count as errors of usage and give 2; the cases below, about stored settings and
    // mappings, give 1.
    case session::PortError::NoneStored:
    case session::PortError::NoCom0:
    case session::PortError::BadNetworkPort:
      return usageError(session::portErrorText(port));
    case session::PortError::SettingsUnreadable:
    case session::PortError::MappingUnreadable:
    case session::PortError::Unmapped:
      err() << session::portErrorText(port) << '\n';
      return kDeviceError;
  }
  m_target = port.target;
  m_target.settings.openTimeout = m_invocation.timeout;
  int id = 1;
  if (m_invocation.id) {
    id = *m_invocation.id;
  } else {
    // The store holds the index of a choice, not the address itself; selectedNumber() turns one
    // into the other.
    const std::optional<int> index = session::storedSelection(
        m_platform.settings, session::kDeviceIdPath, session::kDeviceChoices);
    // Asked before the index is used: otherwise a store that cannot be read would look like one
    // without a stored address, and address 1 would be used silently.
    if (const int failed = settingsFailure(); failed != kDone) {
      return failed;
    }
    // Nothing stored, or a negative index, means address 1.
    id = index && *index >= 0 ? session::selectedNumber(*index) : 1;
  }
  m_link = {port.name, m_target.path, m_invocation.baud, id};
  return kDone;
}

int Subcommands::settingsFailure() {
  if (const std::optional<platform::StoreFailure> failed = m_platform.settings.lastFailure()) {
    err() << session::settingsReadFailureText(*failed) << '\n';
    return kDeviceError;
  }
  return kDone;
}

int Subcommands::openFailure(const std::string& what) {
  err() << session::openFailureText(what, m_platform.serial.lastOpenFailure()) << '\n';
  return kDeviceError;
}

int Subcommands::openLink() {
  if (!m_channel.open(m_target)) {
    return openFailure(linkText());
  }
  return kDone;
}

// Prints why `what` got no usable answer and returns 1 or 3, never kDone. It is meant for failures
// only: Answer::Replied would fall to the default and be told as no answer.
int Subcommands::answerFailure(session::Answer answer, const std::string& what) {
  switch (answer) {
    case session::Answer::DeviceFailed:
      err() << session::deviceGoneText(linkText()) << '\n';
      return kDeviceError;
    case session::Answer::Rejected:
      // An exception is an answer from the meter itself, so it is told without a count of
      // requests. The other messages give the first request plus the retries: 2 retries make "3
      // requests".
      if (m_client.lastRejection() == session::Rejection::Exception) {
        err() << what << ": the meter at address " << m_link.id << " on " << linkText()
              << " answered with " << rejectionText() << '\n';
      } else {
        err() << what << ": no valid reply from the meter at address " << m_link.id << " on "
              << linkText() << ": " << rejectionText() << " (" << (m_invocation.retries + 1)
              << " requests)\n";
      }
      return kNoAnswer;
    case session::Answer::Interrupted:
      err() << "interrupted\n";
      return kNoAnswer;
    default:
      err() << what << ": no answer from the meter at address " << m_link.id << " on " << linkText()
            << " at " << m_link.baud << " baud (" << (m_invocation.retries + 1) << " requests)\n";
      return kNoAnswer;
  }
}

std::string Subcommands::rejectionText() const {
  return session::lastRejectionText(m_client);
}

bool Subcommands::printReading(Format format, const platform::LocalTime& time,
                               const meter::RegisterRows& rows) {
  switch (format) {
    case Format::Table:
      out() << registerTable(
          rows, m_invocation.registers,
          {.header = true, .maxColumns = m_platform.outIsTerminal ? m_platform.outColumns : 0});
      break;
    case Format::Csv:
      out() << session::readingHeader() << session::readingRows(time, rows, m_invocation.registers);
      break;
    // Any format other than table and CSV is printed as JSON.
    default:
      out() << readingJson(time, m_link, rows, m_invocation.registers).dump(2) << '\n';
      break;
  }
  return outputWritten();
}

int Subcommands::read() {
  const session::Reading result = session::readMeter(m_client, id());
  if (result.answer != session::Answer::Replied) {
    return answerFailure(result.answer, "read");
  }
  return printReading(formatOr(Format::Table, Format::Json), m_platform.wallClock.now(),
                      result.rows)
             ? kDone
             : kDeviceError;
}

// Success means that the command went out, not that the meter has switched.
int Subcommands::ttlMode() {
  if (!m_client.sendModeSwitch()) {
    err() << linkText() << ": the command could not be sent\n";
    return kDeviceError;
  }
  // The command has no address and no reply: what went out is all there is to tell.
  const std::span<const std::uint8_t> command = protocol::modeSwitchCommand();
  std::string bytes;
  for (const std::uint8_t byte : command) {
    // Appended piece by piece: GCC 12 warns falsely of string temporaries here (-Wrestrict).
    const std::string hex = text::hexText(byte);
    if (!bytes.empty()) {
      bytes += ' ';
    }
    // hexText() can give a single digit, so a byte such as 5 is filled up to "05".
    if (hex.size() == 1) {
      bytes += '0';
    }
    bytes += hex;
  }
  out() << "sent the TTL mode command \"" << std::string(command.begin(), command.end()) << "\" ("
        << bytes << ") on " << linkText() << " at " << m_link.baud << " baud\n"
        << std::flush;
  // The output is not checked here; finish() does that and turns this into 1 if it failed.
  return kDone;
}

int runCommandLine(const std::vector<std::string>& args, Platform& platform) {
  Parsed parsed = parseCommandLine(args, platform.out, platform.err);
  // No invocation means that parsing has already settled the matter, by printing help or the
  // version or by reporting an error; exitCode says which. Failed output replaces only a success.
  if (!parsed.invocation) {
    // --help and --version print to standard output too.
    if (!platform.out.flush() && parsed.exitCode == kDone) {
      if (const std::string text = outputFailureText(errno); !text.empty()) {
        platform.err << kProgramName << ": " << text << '\n';
      }
      return kDeviceError;
    }
    return parsed.exitCode;
  }
  Subcommands subcommands(platform, std::move(*parsed.invocation));
  return subcommands.finish(subcommands.run());
}

}  // namespace orven::cli
