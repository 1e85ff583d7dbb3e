// orven-m42-cli monitor: listens to a line and prints each frame heard, never sending a byte.

#include <chrono>
#include <nlohmann/json.hpp>

#include "cli/Subcommands.h"
#include "session/MeterTexts.h"
#include "session/ReadingCsv.h"
#include "session/TrafficText.h"

namespace orven::cli {

namespace {

double milliseconds(std::chrono::microseconds duration) {
  return static_cast<double>(duration.count()) / 1000.0;
}

}  // namespace

int Subcommands::monitor() {
  const bool jsonl = m_invocation.format == Format::Jsonl;
  m_frameLog.onFrame([&](const session::LoggedFrame& frame) {
    if (!jsonl) {
      out() << frameText(frame);
    } else {
      const session::ClockAnchor anchor{m_platform.wallClock.now(),
                                        m_platform.clock.nowMicroseconds()};
      nlohmann::ordered_json line{
          {"time", session::isoTime(session::frameWallTime(frame, anchor))},
          {"bytes", session::frameBytesText(frame)},
          {"kind", meter::isRequest(frame.meaning.kind) ? "request" : "reply"},
          {"meaning", meter::meaningText(frame.meaning)},
          {"bad", meter::isBadFrame(frame.meaning.kind)},
      };
      if (frame.meaning.kind == meter::FrameKind::Stray) {
        line["kind"] = "stray";
      }
      if (frame.latency) {
        line["latency_ms"] = milliseconds(*frame.latency);
      }
      if (frame.gap) {
        line["gap_ms"] = milliseconds(*frame.gap);
      }
      out() << line.dump() << '\n';
    }
    outputWritten();
  });
  err() << "listening on " << linkText() << " at " << m_link.baud
        << " baud, sending nothing; Ctrl+C to stop\n";
  // Nothing is ever sent: bytes come in through the channel's tap, framed by the log, and each
  // frame is printed as the silence after it ends it.
  while (!m_platform.loop.interruptRequested() && !m_outputFailed) {
    const std::optional<std::chrono::microseconds> endsAt = m_frameLog.frameEndsAt();
    const std::chrono::milliseconds deadline =
        endsAt ? std::chrono::ceil<std::chrono::milliseconds>(*endsAt)
               : m_platform.clock.now() + std::chrono::milliseconds(1000);
    m_platform.loop.runUntil(
        [&] { return m_frameLog.frameEndsAt() != endsAt || !m_channel.isOpen(); }, deadline);
    m_frameLog.settle(m_platform.clock.nowMicroseconds());
    if (!m_channel.isOpen()) {
      err() << session::deviceGoneText(linkText()) << '\n';
      return kDeviceError;
    }
  }
  return kDone;
}

}  // namespace orven::cli
