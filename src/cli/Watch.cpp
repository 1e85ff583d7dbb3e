/*
 * Polls the meter at a fixed interval and writes each reading as one line, to a log file or to
 * standard output. The file is opened and its first line checked before the first read, so a log
 * of another kind is refused untouched. In the loop a lost or rejected reply only costs its line,
 * a vanished device is reopened, and a failed write ends the watch. The log is then closed and the
 * counts go to standard error.
 */
#include "cli/Subcommands.h"

#include <cmath>

#include "session/CsvLog.h"
#include "session/MeterOperations.h"
#include "session/MeterTexts.h"
#include "session/PollSchedule.h"
#include "session/ReadingCsv.h"
#include "session/Reopen.h"

namespace orven::cli {

using std::chrono::milliseconds;

int Subcommands::watch() {
  const Format format = m_invocation.format.value_or(Format::Csv);
  const bool csv = format == Format::Csv;
  // CSV alone has a header. For the other formats it stays empty, and log.open() gets the text
  // their lines begin with instead.
  const std::string header = csv ? session::logHeader(m_invocation.registers) : std::string();
  session::CsvLog log(m_platform.files, m_platform.clock);
  if (!m_invocation.output.empty()) {
    const session::CsvLog::OpenResult opened =
        log.open(m_invocation.output, header, format == Format::Influx ? "orven_m42," : "{");
    if (opened.status == session::CsvLog::Status::HeaderDiffers && !csv) {
      err() << m_invocation.output
            << (format == Format::Influx ? " is no log of line protocol"
                                         : " is no log of JSON lines")
            << "; nothing was appended.\n  its first line: " << opened.fileHeader << '\n';
      return kUsageError;
    }
    // Told apart before the general case below, which would print a JSON line as if it were a
    // header.
    if (opened.status == session::CsvLog::Status::HeaderDiffers &&
        opened.fileHeader.starts_with('{')) {
      err() << m_invocation.output
            << " is a log of JSON lines (--format jsonl), not CSV; nothing was appended\n";
      return kUsageError;
    }
    if (opened.status == session::CsvLog::Status::HeaderDiffers) {
      err() << m_invocation.output
            << " holds other columns; nothing was appended.\n  its header: " << opened.fileHeader
            << "\n  asked for:  " << header;
      return kUsageError;
    }
    if (opened.status == session::CsvLog::Status::Failed) {
      err() << "cannot append to " << m_invocation.output << ": " << opened.error << '\n';
      return kDeviceError;
    }
  } else {
    // The header is empty for formats other than CSV, but the flush still finds a dead standard
    // output before the meter is asked.
    out() << header;
    if (!outputWritten()) {
      return kDeviceError;
    }
  }

  const milliseconds interval = m_invocation.interval;
  long written = 0;
  long taken = 0;  // readings asked for, answered or not; what --count counts
  int reconnects = 0;
  int exitCode = kDone;
  // Due at once: the first reading does not wait for an interval.
  milliseconds due = m_platform.clock.now();
  while (!m_platform.loop.interruptRequested()) {
    const session::Reading result = session::readMeter(m_client, id());
    if (result.answer == session::Answer::Replied) {
      const platform::LocalTime time = m_platform.wallClock.now();
      const meter::RegisterRows& rows = result.rows;
      const std::string line =
          csv ? session::logLine(time, rows, m_invocation.registers)
          : format == Format::Influx
              ? influxLine(time, m_link, rows, m_invocation.registers)
              : readingJson(time, m_link, rows, m_invocation.registers).dump() + '\n';
      if (log.isOpen()) {
        if (!log.append(line)) {
          err() << "cannot append to " << m_invocation.output << ": " << log.error() << '\n';
          exitCode = kDeviceError;
          break;
        }
      } else {
        out() << line;
        // Flushed line by line, so a reader on a pipe gets each reading as it is taken and a
        // closed pipe ends the loop.
        if (!outputWritten()) {
          exitCode = kDeviceError;
          break;
        }
      }
      ++written;
    } else if (result.answer == session::Answer::DeviceFailed) {
      err() << session::deviceReconnectingText(linkText()) << '\n';
      const session::ReopenHooks hooks{
          [&] { return m_channel.open(m_target); },
          [&](milliseconds deadline) { m_platform.loop.runUntil([] { return false; }, deadline); },
          [&] { return m_platform.loop.interruptRequested(); }};
      if (!session::reopenLine(hooks, m_platform.clock, session::FirstTry::Now)) {
        break;
      }
      ++reconnects;
      err() << session::deviceBackText(linkText()) << '\n';
      // The schedule starts afresh after an outage, and the next read follows at once. The failed
      // attempt skips the count below, so it uses up none of --count.
      due = m_platform.clock.now();
      continue;
    }
    // With --count 3 and one lost reply the loop ends after two written lines. It ends right after
    // the last reading, without waiting out the interval.
    if (result.answer != session::Answer::Interrupted && m_invocation.count &&
        ++taken >= *m_invocation.count) {
      break;
    }
    // Worked out from the previous due time as well as the present, so the time a read takes need
    // not be added to the interval.
    due = session::nextDue(due, interval, m_platform.clock.now());
    m_platform.loop.runUntil([] { return false; }, due);
  }
  // A failed close turns even a successful watch into a device error.
  if (log.isOpen() && !log.close()) {
    err() << "the last lines appended to " << m_invocation.output
          << " may not be on the disk: " << log.error() << '\n';
    exitCode = kDeviceError;
  }
  const session::ExchangeCounts& counts = m_client.counts();
  err() << written << (written == 1 ? " reading" : " readings") << " written, " << counts.lost
        << " replies lost, " << counts.rejected << " rejected, " << reconnects
        << (reconnects == 1 ? " reconnect" : " reconnects") << '\n';
  // Stopping by interrupt gives 0 once a reading was written, and 3 when there was none.
  if (exitCode == kDone && written == 0) {
    exitCode = kNoAnswer;
  }
  return exitCode;
}

}  // namespace orven::cli
