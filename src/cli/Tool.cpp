/*
 * Turns one parsed command line into an exit code. runCommandLine() parses, builds a Tool and
 * passes what run() returns through finish(), which flushes standard output. Ports and scan leave
 * run() before a link is set up; the other commands go through resolveLink(), which fills m_target
 * for the channel and m_link for messages and JSON, then openLink(). A step that fails says so on
 * standard error and returns its exit code, which the callers hand up unchanged. A failure of
 * standard output is kept in m_outputFailed.
 */
#include "cli/Tool.h"

#include <cerrno>
#include <cstring>

#include "meter/RegisterMap.h"
#include "protocol/ReplyCheck.h"
#include "protocol/Requests.h"
#include "session/ReadingCsv.h"
#include "session/Selections.h"
#include "text/Conversions.h"

namespace orven::cli {

using text::integerToText;

namespace {

// A port as given: "3" and "COM3" are COM numbers, anything else a device path.
std::optional<int> comNumberOf(std::string_view port) {
  // Longer than three characters, so a bare "COM" keeps its letters and is taken for a device path
  // below.
  if (port.size() > 3 && (port[0] == 'C' || port[0] == 'c') && (port[1] == 'O' || port[1] == 'o') &&
      (port[2] == 'M' || port[2] == 'm')) {
    port.remove_prefix(3);
  }
  // Six digits at most, so the cast to int cannot overflow; "1234567" counts as a device path. The
  // dereference below relies on parseNumber() accepting what passes here: one to six decimal
  // digits.
  if (port.empty() || port.size() > 6 ||
      port.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return static_cast<int>(*parseNumber(port));
}

}  // namespace

int Tool::run() {
  switch (m_inv.command) {
    case Command::Ports:
      return ports();
    case Command::Scan:
      return scan();
    case Command::Mqtt:
      // Tested before the link is resolved, so that a build without the client fails without
      // reading settings or opening a port.
      if (m_platform.mqtt == nullptr) {
        return usageError("mqtt: this build has no MQTT client (it is built on Linux only)");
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
  switch (m_inv.command) {
    case Command::Read:
      return read();
    case Command::Watch:
      return watch();
    case Command::Write:
      return write();
    case Command::Mqtt:
      return mqtt();
    default:
      return ttlMode();
  }
}

// Empty for EPIPE: the reader of a pipe has gone, as after "| head", and callers then say nothing
// but still count the output as failed. An error of 0 gets a general text, since a stream can fail
// without setting errno.
std::string outputFailureText(int error) {
  if (error == EPIPE) {
    return {};
  }
  return std::string("cannot write to standard output: ") +
         (error != 0 ? std::strerror(error) : "input/output error");
}

bool Tool::outputWritten() {
  // Once failed, it stays failed: later calls neither flush nor report again.
  if (m_outputFailed) {
    return false;
  }
  // errno is the failed write's: the stream is checked right after each write.
  if (out().flush()) {
    return true;
  }
  // Taken before err() writes, because a write to standard error may change errno.
  const std::string text = outputFailureText(errno);
  m_outputFailed = true;
  if (!text.empty()) {
    err() << text << '\n';
  }
  return false;
}

int Tool::finish(int code) {
  // The flush stands first so that it runs for every code. An earlier failure keeps its own code:
  // 3 stays 3 when the output fails as well, and only 0 becomes 1.
  if (!outputWritten() && code == kDone) {
    return kDeviceError;
  }
  return code;
}

int Tool::usageError(const std::string& message) {
  err() << message << '\n';
  return kUsageError;
}

// "COM3 (/dev/ttyUSB0)" for a COM number mapped to a device; a port given as a path is both name
// and device and appears once.
std::string Tool::linkText() const {
  std::string text = m_link.port;
  if (m_link.device != m_link.port) {
    text += " (" + m_link.device + ")";
  }
  return text;
}

int Tool::resolveLink() {
  std::string port;
  if (m_inv.port) {
    port = *m_inv.port;
  } else {
    const std::optional<int> index = session::storedSelection(
        m_platform.settings, session::kComPortPath, session::kComPortChoices);
    // Asked before the index is used: a failed read must end as a device error, not as the usage
    // error for a port that was never stored.
    if (const int failed = settingsFailure(); failed != kDone) {
      return failed;
    }
    if (!index || *index < 0) {
      return usageError("no port given and none stored by the window: use --port");
    }
    // The stored choice is turned into the text a user would type, so both sources go through
    // target() alike.
    port = "COM" + integerToText(session::selectedNumber(*index));
  }
  if (const int failed = target(port, m_target); failed != kDone) {
    return failed;
  }
  int id = 1;
  if (m_inv.id) {
    id = *m_inv.id;
  } else {
    const std::optional<int> index = session::storedSelection(
        m_platform.settings, session::kDeviceIdPath, session::kDeviceChoices);
    if (const int failed = settingsFailure(); failed != kDone) {
      return failed;
    }
    // Unlike the port, a missing address is no error: it falls back to 1.
    id = index && *index >= 0 ? session::selectedNumber(*index) : 1;
  }
  // Needs target() to have run, since the device name comes from m_target.path.
  m_link = {port, m_target.path, m_inv.baud, id};
  // "3" and "com3" are both shown as "COM3".
  if (const auto number = comNumberOf(port)) {
    m_link.port = "COM" + integerToText(*number);
  }
  return kDone;
}

// Fills the target from a port name and the --baud value. A COM number is looked up in the port
// mapping; any other text becomes the path as it stands, with port number 0, and a wrong one shows
// only when the port is opened.
int Tool::target(const std::string& port, session::PortTarget& target) {
  target.settings.baudRate = m_inv.baud;
  if (const std::optional<int> number = comNumberOf(port)) {
    if (*number < 1) {
      return usageError("--port: there is no COM0");
    }
    target.portNumber = *number;
    target.path = m_platform.ports.devicePath(*number);
    // Comes before the test for an empty path, so that a failed lookup is not reported as a COM
    // number without a device.
    if (const std::optional<platform::StoreFailure> failed = m_platform.ports.lastFailure()) {
      err() << "COM" << *number << " was not opened: " << session::settingsReadFailureText(*failed)
            << '\n';
      return kDeviceError;
    }
    if (target.path.empty()) {
      err() << session::unmappedPortText(*number) << '\n';
      return kDeviceError;
    }
  } else {
    target.portNumber = 0;
    target.path = port;
  }
  return kDone;
}

int Tool::settingsFailure() {
  if (const std::optional<platform::StoreFailure> failed = m_platform.settings.lastFailure()) {
    err() << session::settingsReadFailureText(*failed) << '\n';
    return kDeviceError;
  }
  return kDone;
}

// Reads the serial layer's last open failure, so call it right after the open that failed.
int Tool::openFailure(const std::string& what) {
  err() << session::openFailureText(what, m_platform.serial.lastOpenFailure()) << '\n';
  return kDeviceError;
}

int Tool::openLink() {
  if (!m_channel.open(m_target)) {
    return openFailure(linkText());
  }
  return kDone;
}

// For answers other than Replied, which would land in the default branch and be reported as no
// answer.
int Tool::answerFailure(session::Answer answer, const std::string& what) {
  switch (answer) {
    case session::Answer::DeviceFailed:
      err() << linkText() << ": the device is gone\n";
      return kDeviceError;
    case session::Answer::Rejected:
      // An exception is a valid reply that refuses the request, so its message names no number of
      // requests; the other rejections do.
      if (m_client.lastRejection() == session::Rejection::Exception) {
        err() << what << ": the meter at address " << m_link.id << " on " << linkText()
              << " answered with " << rejectionText() << '\n';
      } else {
        // The first request plus the retries: with 2 retries the message says 3 requests.
        err() << what << ": no valid reply from the meter at address " << m_link.id << " on "
              << linkText() << ": " << rejectionText() << " (" << (m_inv.retries + 1)
              << " requests)\n";
      }
      return kNoAnswer;
    case session::Answer::Interrupted:
      err() << "interrupted\n";
      return kNoAnswer;
    default:
      err() << what << ": no answer from the meter at address " << m_link.id << " on " << linkText()
            << " at " << m_link.baud << " baud (" << (m_inv.retries + 1) << " requests)\n";
      return kNoAnswer;
  }
}

// Describes the client's latest rejection, so it has to be asked before the next exchange.
std::string Tool::rejectionText() const {
  switch (m_client.lastRejection()) {
    case session::Rejection::OtherAddress:
      return "the reply came from another address";
    case session::Rejection::OtherFunction:
      return "the reply has another function code";
    case session::Rejection::ByteCount:
      return "the reply has a wrong byte count";
    case session::Rejection::Exception: {
      const std::uint8_t code = m_client.lastExceptionCode();
      // A code without a known name is shown as the number alone.
      const std::string_view name = protocol::exceptionName(code);
      return "exception " + integerToText(code) +
             (name.empty() ? std::string() : " (" + std::string(name) + ")");
    }
    case session::Rejection::EchoDiffers:
      return "the echo differs from the request";
    case session::Rejection::CutShort:
      return "cut short";
    case session::Rejection::BadCrc:
    case session::Rejection::None:
      break;
  }
  return "bad CRC";
}

bool Tool::printReading(Format format, const platform::LocalTime& time,
                        const meter::RegisterRows& rows) {
  switch (format) {
    case Format::Table:
      out() << registerTable(
          rows, m_inv.registers,
          {.header = true, .maxColumns = m_platform.outIsTerminal ? m_platform.outColumns : 0});
      break;
    case Format::Csv:
      out() << session::readingHeader() << session::readingRows(time, rows, m_inv.registers);
      break;
    default:
      // Indented over several lines, for a single reading; watch() writes the same JSON on one
      // line.
      out() << readingJson(time, m_link, rows, m_inv.registers).dump(2) << '\n';
      break;
  }
  return outputWritten();
}

int Tool::read() {
  const session::MeterClient::ReadResult result = m_client.readAll(id());
  if (result.answer != session::Answer::Replied) {
    return answerFailure(result.answer, "read");
  }
  // Without --format a terminal gets the table, and a pipe or file gets JSON. The time is taken
  // once the reply is in.
  return printReading(formatOr(Format::Table, Format::Json), m_platform.wallClock.now(),
                      meter::decodeReply(result.reply))
             ? kDone
             : kDeviceError;
}

int Tool::ttlMode() {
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
    // A byte below 16 comes as one digit and is padded: 5 becomes "05".
    if (hex.size() == 1) {
      bytes += '0';
    }
    bytes += hex;
  }
  out() << "sent the TTL mode command \"" << std::string(command.begin(), command.end()) << "\" ("
        << bytes << ") on " << linkText() << " at " << m_link.baud << " baud\n"
        << std::flush;
  // Says that the bytes went out, not that the meter switched. A failed write of the message still
  // ends as 1, through finish().
  return kDone;
}

int runCommandLine(const std::vector<std::string>& args, Platform& platform) {
  Parsed parsed = parseCommandLine(args, platform.out, platform.err);
  if (!parsed.invocation) {
    // --help and --version print to standard output too.
    if (!platform.out.flush() && parsed.exitCode == kDone) {
      if (const std::string text = outputFailureText(errno); !text.empty()) {
        platform.err << kProgramName << ": " << text << '\n';
      }
      // Only a parse that ended with 0 gets here; a usage error keeps its own code even when the
      // flush fails.
      return kDeviceError;
    }
    return parsed.exitCode;
  }
  Tool tool(platform, std::move(*parsed.invocation));
  return tool.finish(tool.run());
}

}  // namespace orven::cli
