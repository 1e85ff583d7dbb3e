/*
 * Runs one command of the command line tool, from parsing the arguments to the exit code. A Tool
 * object holds the invocation, the serial channel and the client that talks to the meter through
 * it. Commands for a single meter first resolve the port and address into shared link and target
 * fields, then open the channel, then exchange; listing and scanning branch off earlier because
 * they choose their ports themselves. Results go to the output stream and messages to the error
 * stream, so output can be piped. Helpers return an exit code, and anything but kDone makes the
 * caller stop and pass it on.
 */
#include "cli/Program.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "cli/CommandLine.h"
#include "cli/Output.h"
#include "meter/Decoder.h"
#include "meter/RegisterMap.h"
#include "meter/ScaledWrite.h"
#include "session/CsvLog.h"
#include "session/MeterClient.h"
#include "session/ReadingCsv.h"
#include "session/Selections.h"
#include "text/Conversions.h"

namespace orven::cli {

namespace {

using std::chrono::milliseconds;
using text::integerToText;

constexpr int kDone = 0;
// Covers devices that cannot be opened, found or sent to, and an output file that cannot be
// written.
constexpr int kDeviceError = 1;
constexpr int kUsageError = 2;
// Also returned when a scan finds nothing, when watching ends without one reading written, and
// when the meter refuses a write with an exception.
constexpr int kNoAnswer = 3;
// The exchanges succeeded, but the register read back holds another value than the one sent.
constexpr int kWriteDiffers = 4;
// The COM numbers looked for when a listed device is named by its number.
constexpr int kHighestComNumber = 64;

// A port as given: "3" and "COM3" are COM numbers, anything else a device path.
std::optional<int> comNumberOf(std::string_view port) {
  // The prefix counts in any letter case and only with something after it, so "COM" alone stays a
  // device path.
  if (port.size() > 3 && (port[0] == 'C' || port[0] == 'c') && (port[1] == 'O' || port[1] == 'o') &&
      (port[2] == 'M' || port[2] == 'm')) {
    port.remove_prefix(3);
  }
  // At most six digits are taken, so the number fits an int and the dereference below has a number
  // to read. "COM0" passes here as 0 and is refused by target().
  if (port.empty() || port.size() > 6 ||
      port.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return static_cast<int>(*parseNumber(port));
}

class Tool {
 public:
  // Members are initialised in the order they are declared: the client takes its timeout and
  // retries from m_inv and refers to m_channel, so both must stay declared before it.
  Tool(Platform& platform, Invocation invocation)
      : m_platform(platform),
        m_inv(std::move(invocation)),
        m_channel(platform.serial, platform.ports),
        m_client(m_channel, platform.loop, platform.clock,
                 {milliseconds(m_inv.timeoutMs), m_inv.retries}) {
    // No registers named means all of them; the code that prints readings can then rely on a
    // filled list.
    if (m_inv.registers.empty()) {
      for (int reg = 0; reg < meter::kRegisterCount; ++reg) {
        m_inv.registers.push_back(reg);
      }
    }
  }

  int run() {
    switch (m_inv.command) {
      // These two must branch off before resolveLink(), which fails when no port is given or
      // stored; neither a listing nor a scan of all ports needs one.
      case Command::Ports:
        return ports();
      case Command::Scan:
        return scan();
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
      default:
        return ttlMode();
    }
  }

 private:
  std::ostream& out() { return m_platform.out; }
  // The program name is written at each call, so call this once per message and chain the rest.
  // The progress line of a scan goes to m_platform.err directly to avoid the prefix.
  std::ostream& err() { return m_platform.err << kProgramName << ": "; }

  int usageError(const std::string& message) {
    err() << message << '\n';
    return kUsageError;
  }

  std::string linkText() const {
    std::string text = m_link.port;
    // A COM number is shown with its device, as in "COM3 (/dev/ttyS2)"; a port given as a path is
    // shown once.
    if (m_link.device != m_link.port) {
      text += " (" + m_link.device + ")";
    }
    return text;
  }

  // The port and address to use, from the command line or as the window stored them.
  int resolveLink() {
    std::string port;
    if (m_inv.port) {
      port = *m_inv.port;
    } else {
      const std::string stored =
          session::readTextValue(m_platform.settings, session::kCurrentUser, session::kComPortPath);
      // What is stored is the index of a choice, not the port number; selectedNumber() turns it
      // into the number. An empty text means nothing was stored and becomes -1.
      const int index = stored.empty() ? -1
                                       : session::clampSelection(text::textToInteger(stored),
                                                                 session::kComPortChoices);
      if (index < 0) {
        return usageError("no port given and none stored by the window: use --port");
      }
      port = "COM" + integerToText(session::selectedNumber(index));
    }
    if (const int failed = target(port, m_target); failed != kDone) {
      return failed;
    }
    // Unlike the port, the address has a fallback: with none given and none stored, 1 is used.
    int id = 1;
    if (m_inv.id) {
      id = *m_inv.id;
    } else {
      const std::string stored = session::readTextValue(m_platform.settings, session::kCurrentUser,
                                                        session::kDeviceIdPath);
      const int index = stored.empty() ? -1
                                       : session::clampSelection(text::textToInteger(stored),
                                                                 session::kDeviceChoices);
      id = index < 0 ? 1 : session::selectedNumber(index);
    }
    // Needs the path that target() has just filled in, so it cannot move up.
    m_link = {port, m_target.path, m_inv.baud, id};
    // Brings the spellings to one form: "3", "com3" and "COM3" are all reported as "COM3".
    if (const auto number = comNumberOf(port)) {
      m_link.port = "COM" + integerToText(*number);
    }
    return kDone;
  }

  // The device a port names, at the baud rate asked for.
  int target(const std::string& port, session::PortTarget& target) {
    target.settings.baudRate = m_inv.baud;
    if (const std::optional<int> number = comNumberOf(port)) {
      if (*number < 1) {
        return usageError("--port: there is no COM0");
      }
      // A port number of 0 below marks a target known by its path alone.
      target.portNumber = *number;
      target.path = m_platform.ports.devicePath(*number);
      if (target.path.empty()) {
        err() << "COM" << *number << ": no device is mapped to it\n";
        return kDeviceError;
      }
    } else {
      target.portNumber = 0;
      target.path = port;
    }
    return kDone;
  }

  int openFailure(const std::string& what) {
    // Asks the port layer about its latest failure, so this must follow the failed open with no
    // other open in between.
    const platform::OpenFailure failure = m_platform.serial.lastOpenFailure();
    err() << "cannot open " << what << ": "
          << (failure.reason.empty() ? "the device could not be opened" : failure.reason) << '\n';
    return kDeviceError;
  }

  int openLink() {
    if (!m_channel.open(m_target)) {
      return openFailure(linkText());
    }
    return kDone;
  }

  // What a failed exchange means for the exit code, said on standard error.
  int answerFailure(session::Answer answer, const std::string& what) {
    switch (answer) {
      case session::Answer::DeviceFailed:
        err() << linkText() << ": the device is gone\n";
        return kDeviceError;
      case session::Answer::Rejected:
        // The count is the first request plus the retries: with 2 retries the message says 3
        // requests.
        err() << what << ": every reply of the meter at address " << m_link.id << " on "
              << linkText() << " was rejected (" << (m_inv.retries + 1) << " requests)\n";
        return kNoAnswer;
      case session::Answer::Interrupted:
        err() << "interrupted\n";
        return kNoAnswer;
      default:
        err() << what << ": no answer from the meter at address " << m_link.id << " on "
              << linkText() << " at " << m_link.baud << " baud (" << (m_inv.retries + 1)
              << " requests)\n";
        return kNoAnswer;
    }
  }

  Format formatOr(Format terminal, Format otherwise) const {
    // An explicit format wins; otherwise the choice depends on whether output goes to a terminal
    // or into a file or pipe.
    return m_inv.format.value_or(m_platform.outIsTerminal ? terminal : otherwise);
  }

  void printReading(Format format, const platform::LocalTime& time,
                    const meter::RegisterRows& rows) {
    switch (format) {
      case Format::Table:
        out() << registerTable(rows, m_inv.registers);
        break;
      case Format::Csv:
        out() << session::readingHeader() << session::readingRows(time, rows, m_inv.registers);
        break;
      default:
        out() << readingJson(time, m_link, rows, m_inv.registers).dump(2) << '\n';
        break;
    }
    out().flush();
  }

  int read() {
    // The meter is read as a whole whichever registers were asked for; the selection applies only
    // when printing.
    const session::MeterClient::ReadResult result = m_client.readAll(id());
    if (result.answer != session::Answer::Replied) {
      return answerFailure(result.answer, "read");
    }
    printReading(formatOr(Format::Table, Format::Json), m_platform.wallClock.now(),
                 meter::decodeReply(result.reply));
    return kDone;
  }

  // Read from m_link at each call, so a write that changes the meter's address takes effect for
  // the exchanges after it.
  std::uint8_t id() const { return static_cast<std::uint8_t>(m_link.id); }

  // watch

  int watch() {
    // CSV is the default here even on a terminal. The other format writes one compact JSON object
    // per line and has no header.
    const bool csv = m_inv.format.value_or(Format::Csv) == Format::Csv;
    const std::string header = csv ? session::logHeader(m_inv.registers) : std::string();
    session::CsvLog log;
    if (!m_inv.output.empty()) {
      const session::CsvLog::OpenResult opened = log.open(m_inv.output, header);
      // Appending under a different header would put values in the wrong columns, so the run ends
      // before the meter is read.
      if (opened.status == session::CsvLog::Status::HeaderDiffers) {
        err() << m_inv.output
              << " holds other columns; nothing was appended.\n  its header: " << opened.fileHeader
              << "\n  asked for:  " << header;
        return kUsageError;
      }
      if (opened.status == session::CsvLog::Status::Failed) {
        err() << "cannot append to " << m_inv.output << ": " << opened.error << '\n';
        return kDeviceError;
      }
    } else {
      out() << header << std::flush;
    }

    // Rounded to whole milliseconds: 1.5 seconds become 1500.
    const milliseconds interval(std::llround(m_inv.intervalSeconds * 1000));
    long written = 0;
    int reconnects = 0;
    int exitCode = kDone;
    // Due at once, so the first reading does not wait for an interval.
    milliseconds due = m_platform.clock.now();
    while (!m_platform.loop.interruptRequested()) {
      const session::MeterClient::ReadResult result = m_client.readAll(id());
      if (result.answer == session::Answer::Replied) {
        // Taken after the reply has arrived, so the time stamp marks the end of the exchange and
        // not its start.
        const platform::LocalTime time = m_platform.wallClock.now();
        const meter::RegisterRows rows = meter::decodeReply(result.reply);
        const std::string line =
            csv ? session::logLine(time, rows, m_inv.registers)
                : readingJson(time, m_link, rows, m_inv.registers).dump() + '\n';
        if (log.isOpen()) {
          // A failed append ends the watch but not the method: the summary below is still printed.
          if (!log.append(line)) {
            err() << "cannot append to " << m_inv.output << ": " << log.error() << '\n';
            exitCode = kDeviceError;
            break;
          }
        } else {
          out() << line << std::flush;
        }
        ++written;
        // Checked before the wait, so the last reading asked for is not followed by an idle
        // interval. Only readings written count, not attempts.
        if (m_inv.count && written >= *m_inv.count) {
          break;
        }
      } else if (result.answer == session::Answer::DeviceFailed) {
        err() << linkText() << ": the device is gone; reconnecting when it returns\n";
        // When reopening gives up, the loop ends and the exit code rests on whether anything was
        // written before.
        if (!m_client.reopen(m_target)) {
          break;
        }
        ++reconnects;
        err() << linkText() << ": the device is back\n";
        // The old schedule is dropped: after a reconnect the next reading is taken at once, and
        // later ones are timed from here.
        due = m_platform.clock.now();
        continue;
      }
      // The next reading is due one interval after the last was due; one that is late is
      // taken at once, and the ones missed meanwhile are skipped rather than made up.
      due += interval;
      // With an interval of 10 s, a reading due at 0 s that ends at 23 s moves due to 10 and then
      // to 23, so the next starts at once and the one after is due at 33. Lost and rejected
      // replies also come through here and wait their turn.
      if (due < m_platform.clock.now()) {
        due = m_platform.clock.now();
      }
      // The condition is always false, so this is purely a wait with `due` as its deadline.
      m_platform.loop.runUntil([] { return false; }, due);
    }
    const session::ExchangeCounts& counts = m_client.counts();
    err() << written << (written == 1 ? " reading" : " readings") << " written, " << counts.lost
          << " replies lost, " << counts.rejected << " rejected, " << reconnects
          << (reconnects == 1 ? " reconnect" : " reconnects") << '\n';
    // An append failure keeps its own code. Otherwise a run without any reading counts as no
    // answer, even if it was interrupted.
    if (exitCode == kDone && written == 0) {
      exitCode = kNoAnswer;
    }
    return exitCode;
  }

  // write

  int write() {
    const int reg = m_inv.writeRegister;
    // Decoding an empty reply yields the address text of the register before anything has been
    // read.
    const std::string name = meter::decodeReply({})[static_cast<std::size_t>(reg)].addressText;
    std::optional<std::int64_t> raw;
    if (!m_inv.scaled) {
      const std::optional<long long> number = parseNumber(m_inv.writeValue);
      // A raw value is checked in full before the first exchange, so a bad argument costs no
      // traffic.
      if (!number || *number > 65535) {
        return usageError("VALUE: \"" + m_inv.writeValue +
                          "\" is not a raw value 0-65535 (with --scaled: a value in the unit)");
      }
      raw = *number;
      if (const int refused = checkLimit(reg, name, *raw); refused != kDone) {
        return refused;
      }
    }
    double scaled = 0;
    if (m_inv.scaled) {
      const char* begin = m_inv.writeValue.data();
      const char* end = begin + m_inv.writeValue.size();
      const auto [stop, error] = std::from_chars(begin, end, scaled);
      // The whole text must be a number: "5A" stops early and is refused. from_chars also accepts
      // "inf" and "nan", hence the test for a finite value.
      if (error != std::errc() || stop != end || !std::isfinite(scaled)) {
        return usageError("VALUE: \"" + m_inv.writeValue + "\" is not a number");
      }
    }

    // Read for two reasons: the "before" line of the output, and register 2, which the conversion
    // of a scaled value needs as it stands now.
    const session::MeterClient::ReadResult before = m_client.readAll(id());
    if (before.answer != session::Answer::Replied) {
      return answerFailure(before.answer, "read before the write");
    }
    if (m_inv.scaled) {
      const auto converted = meter::rawForScaled(reg, scaled, before.reply.registers[0x0002]);
      // Each refusal returns from the switch, so past it the variant holds the raw value and
      // std::get does not throw.
      if (const auto* refusal = std::get_if<meter::ScaledWriteRefusal>(&converted)) {
        switch (*refusal) {
          case meter::ScaledWriteRefusal::SignSetByMeter:
            return usageError(name +
                              ": the meter sets the sign of the current itself; write "
                              "the raw value");
          case meter::ScaledWriteRefusal::Negative:
            return usageError(name + " has no sign: " + m_inv.writeValue + " refused");
          case meter::ScaledWriteRefusal::NoScaledValue:
            return usageError(name + " has no scaled value; write the raw value");
          case meter::ScaledWriteRefusal::OutOfRange:
            return usageError(name + " cannot show " + m_inv.writeValue);
        }
      }
      raw = std::get<std::int64_t>(converted);
      // For a scaled value the limit can only be checked now, as the raw value depends on what was
      // read.
      if (const int refused = checkLimit(reg, name, *raw); refused != kDone) {
        return refused;
      }
    }
    // Past checkLimit(), raw exceeds the limit only with --clamp. The result, not raw, is what is
    // sent and later compared with the read-back.
    const std::uint16_t value = meter::limitedWriteValue(reg, *raw);

    const session::Answer written =
        m_client.writeRegister(id(), static_cast<std::uint8_t>(reg), value);
    // A nonzero exception code means that the meter understood the request and refused it, which
    // deserves another message than replies that were unusable.
    if (written == session::Answer::Rejected && m_client.lastExceptionCode() != 0) {
      err() << "the meter refused the write of " << value << " to " << name << " (exception "
            << static_cast<int>(m_client.lastExceptionCode()) << ")\n";
      return kNoAnswer;
    }
    if (written != session::Answer::Replied) {
      return answerFailure(written, "write");
    }
    // Register 0 holds the meter's own address. m_link.id must change before the next read, which
    // would otherwise ask at the old address. Selections count from 0, so address 5 is stored as
    // 4.
    if (reg == 0) {
      // The meter answers at its new address from now on; the window follows it there too.
      m_link.id = value;
      session::saveDeviceSelection(m_platform.settings,
                                   session::clampSelection(value - 1, session::kDeviceChoices));
    }
    const session::MeterClient::ReadResult after = m_client.readAll(id());
    if (after.answer != session::Answer::Replied) {
      return answerFailure(after.answer, "read after the write");
    }
    const meter::RegisterRows rowsBefore = meter::decodeReply(before.reply);
    const meter::RegisterRows rowsAfter = meter::decodeReply(after.reply);
    const int shown[] = {reg};
    // Both labels are eight characters long, so the two rows start in the same column. Each table
    // has one row and ends in its own line break.
    out() << "before  " << registerTable(rowsBefore, shown) << "after   "
          << registerTable(rowsAfter, shown) << std::flush;
    // Both rows are printed before this test, so the user sees what the register holds even when
    // the write did not take.
    if (after.reply.registers[static_cast<std::size_t>(reg)] != value) {
      err() << name << " reads " << after.reply.registers[static_cast<std::size_t>(reg)]
            << " after the write of " << value << '\n';
      return kWriteDiffers;
    }
    return kDone;
  }

  int checkLimit(int reg, const std::string& name, std::int64_t raw) {
    const std::uint16_t limit = meter::kRegisters[static_cast<std::size_t>(reg)].writeLimit;
    // With a limit of 100, a raw value of 150 is refused, or passes with --clamp and is left for
    // limitedWriteValue() to bring down.
    if (raw <= limit || m_inv.clamp) {
      return kDone;
    }
    return usageError(name + ": " + integerToText(raw) + " is above the write limit " +
                      integerToText(limit) + "; nothing was sent (--clamp sends the limit)");
  }

  // ttl-mode

  int ttlMode() {
    // Success means that the command was sent; the meter is not read afterwards to confirm the
    // change.
    if (!m_client.sendModeSwitch()) {
      err() << linkText() << ": the command could not be sent\n";
      return kDeviceError;
    }
    return kDone;
  }

  // ports and scan

  int comNumberNaming(const platform::SerialPortInfo& info) const {
    // The lowest matching number wins, and 0 means that none up to the limit matches.
    for (int n = 1; n <= kHighestComNumber; ++n) {
      const std::string path = m_platform.ports.devicePath(n);
      // The test for an empty path is needed: an unmapped number would otherwise match a device
      // whose by-id name is empty.
      if (!path.empty() && (path == info.path || path == info.byIdName)) {
        return n;
      }
    }
    return 0;
  }

  std::vector<ListedPort> listedPorts() const {
    std::vector<ListedPort> listed;
    for (platform::SerialPortInfo& info : m_platform.portList.list()) {
      // Found before the move on the next line, which may leave `info` without its strings.
      const int number = comNumberNaming(info);
      listed.push_back({number, std::move(info)});
    }
    return listed;
  }

  int ports() {
    const std::vector<ListedPort> listed = listedPorts();
    if (formatOr(Format::Table, Format::Json) == Format::Table) {
      out() << portTable(listed);
    } else {
      out() << portsJson(listed).dump(2) << '\n';
    }
    out().flush();
    return kDone;
  }

  // One port to try; scan() sets the baud rate in its target anew for each rate.
  struct ScanPort {
    std::string name;  // as a found meter names it
    session::PortTarget target;
  };

  int scan() {
    std::vector<ScanPort> ports;
    if (m_inv.allPorts) {
      for (const ListedPort& port : listedPorts()) {
        session::PortTarget t;
        t.portNumber = port.comNumber;
        t.path = port.info.path;
        ports.push_back(
            {port.comNumber > 0 ? "COM" + integerToText(port.comNumber) : port.info.path, t});
      }
    } else {
      if (const int failed = resolveLink(); failed != kDone) {
        return failed;
      }
      ports.push_back({m_link.port, m_target});
    }
    const bool progress = m_platform.errIsTerminal;
    int found = 0;
    // Stays so until a meter is found. Ports that fail to open in a scan of all ports are reported
    // but do not change the code.
    int exitCode = kNoAnswer;
    for (ScanPort& port : ports) {
      for (int baud : m_inv.bauds) {
        port.target.settings.baudRate = baud;
        if (!m_channel.open(port.target)) {
          clearProgress(progress);
          const int failed = openFailure(port.name == port.target.path
                                             ? port.name
                                             : port.name + " (" + port.target.path + ")");
          if (!m_inv.allPorts) {
            return failed;
          }
          // Leaves the loop over the rates, as the port failed to open; the scan goes on with the
          // next port.
          break;
        }
        // The first byte may take 3.5 character times (of 11 bits) beyond the wait.
        const milliseconds wait(m_inv.waitMs + (35 * 11 * 100 + baud - 1) / baud);
        for (int id : m_inv.ids) {
          if (progress) {
            // The carriage return rewrites the same line, and the trailing blanks cover digits
            // left from a longer address.
            m_platform.err << "\rscanning " << port.name << " at " << baud << " baud: address "
                           << id << "   " << std::flush;
          }
          const session::MeterClient::ReadResult result =
              m_client.probe(static_cast<std::uint8_t>(id), wait);
          // Tested before the result is looked at, so an interrupted probe is not reported. Meters
          // found earlier still make the scan a success.
          if (m_platform.loop.interruptRequested()) {
            clearProgress(progress);
            m_channel.close();
            return found > 0 ? kDone : kNoAnswer;
          }
          if (result.answer == session::Answer::DeviceFailed) {
            // Gives up the remaining addresses at this rate only. The next rate opens the port
            // again, and if the device is still missing that open reports it.
            break;
          }
          if (result.answer != session::Answer::Replied) {
            continue;
          }
          // Results and progress may share a terminal, so the progress line is wiped before the
          // result is printed.
          clearProgress(progress);
          ++found;
          exitCode = kDone;
          reportFound(port, baud, id);
          if (m_inv.first) {
            m_channel.close();
            return kDone;
          }
        }
      }
      m_channel.close();
    }
    clearProgress(progress);
    if (found == 0) {
      err() << "no meter found\n";
    }
    return exitCode;
  }

  void clearProgress(bool progress) {
    if (progress) {
      // Goes back to the first column and erases to the end of the line; written only to a
      // terminal, so redirected messages stay free of control codes.
      m_platform.err << "\r\x1b[K" << std::flush;
    }
  }

  void reportFound(const ScanPort& port, int baud, int id) {
    // Plain text is the default whether or not output is a terminal.
    if (m_inv.format.value_or(Format::Text) == Format::Jsonl) {
      nlohmann::ordered_json meter;
      meter["port"] = port.name;
      meter["device"] = port.target.path;
      meter["baud"] = baud;
      meter["id"] = id;
      out() << meter.dump() << '\n';
    } else {
      out() << "found: port " << port.name << ", device " << port.target.path << ", baud " << baud
            << ", id " << id << '\n';
    }
    // Flushed for each meter, so that a reader sees it while the rest of the scan is still
    // running.
    out().flush();
  }

  Platform& m_platform;
  Invocation m_inv;
  session::SerialChannel m_channel;
  session::MeterClient m_client;
  // Filled by resolveLink() together with m_link and used again by watch() to reopen a lost
  // device. A scan of all ports leaves both untouched.
  session::PortTarget m_target;
  LinkName m_link;
};

}  // namespace

int runCommandLine(const std::vector<std::string>& args, Platform& platform) {
  Parsed parsed = parseCommandLine(args, platform.out, platform.err);
  // No invocation means there is nothing to run; the parser has set the exit code, and no Tool is
  // built.
  if (!parsed.invocation) {
    return parsed.exitCode;
  }
  Tool tool(platform, std::move(*parsed.invocation));
  return tool.run();
}

}  // namespace orven::cli
