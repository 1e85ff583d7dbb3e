#pragma once
// The traffic log: every frame the tool sends and every frame it receives, with its time, its
// bytes and what it is, the latency of each answer and the gap before each frame. Received
// bytes are framed by the line's silence (3.5 characters at the baud rate) on their own,
// whatever a front end's reply collection makes of them; a reply that has come whole to the
// request it follows ends its frame at once, so it is shown without waiting for the silence.
// The log keeps the last kCapacity frames; its counters count every frame since the last
// clear(). A password command is kept without its password.
//
// LineTap puts the log on a MeterLine: every front end that talks over one gets it.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "meter/FrameMeaning.h"
#include "platform/Clock.h"
#include "session/MeterLine.h"

namespace orven::session {

enum class FrameDirection { Sent, Received };

struct LoggedFrame {
  std::uint64_t number = 0;           // 1, 2, ... since the log began; clear() goes on counting
  std::chrono::microseconds time{0};  // its first byte sent or received (monotonic)
  std::chrono::microseconds end{0};   // its last byte
  FrameDirection direction = FrameDirection::Sent;
  // As on the line, except a password command: only its "pwd=" (masked is then set).
  std::vector<std::uint8_t> bytes;
  bool masked = false;
  meter::FrameMeaning meaning;
  // An answer: from its request's last byte to its own last byte.
  std::optional<std::chrono::microseconds> latency;
  // From the previous frame's last byte to this one's first; none for the first frame.
  std::optional<std::chrono::microseconds> gap;
};

struct TrafficCounts {
  std::int64_t sent = 0;        // requests and text commands
  std::int64_t good = 0;        // replies whole and checked
  std::int64_t badCrc = 0;      // replies whose CRC does not hold
  std::int64_t exceptions = 0;  // exception replies
  std::int64_t lost = 0;        // requests followed by no reply, exception or bad-CRC reply
  std::int64_t strayBytes = 0;  // bytes that answered no request
  friend bool operator==(const TrafficCounts&, const TrafficCounts&) = default;
};

class FrameLog {
 public:
  static constexpr std::size_t kCapacity = 10'000;

  enum class Mode {
    Own,        // the tool's own line: sent() gives the requests
    Listening,  // a line the tool only hears: requests and replies both arrive, told by shape
  };

  explicit FrameLog(Mode mode = Mode::Own) : m_mode(mode) {}

  // The line's baud rate, which sets the silence that ends a received frame. 9600 until set.
  void setBaudRate(int baud);
  // A frame sent: its first byte left at `start`, its last at `end`. Ends a received frame.
  void sent(std::span<const std::uint8_t> bytes, std::chrono::microseconds start,
            std::chrono::microseconds end);
  // One byte received at `at`.
  void received(std::uint8_t byte, std::chrono::microseconds at);
  // Ends the received frame once the silence after its last byte has passed by `now`.
  void settle(std::chrono::microseconds now);
  // When settle() would end the received frame under way; none when there is none.
  std::optional<std::chrono::microseconds> frameEndsAt() const;
  // Forgets the frames and the counters; the frame numbers go on.
  void clear();

  const std::deque<LoggedFrame>& frames() const { return m_frames; }
  // The number of the last frame logged; 0 before the first.
  std::uint64_t lastNumber() const { return m_number; }
  const TrafficCounts& counts() const { return m_counts; }
  // Called with each frame as it is logged.
  void onFrame(std::function<void(const LoggedFrame&)> handler) { m_onFrame = std::move(handler); }

 private:
  void endReceived();
  // Logs the received bytes [from, to) of m_rx as one frame of `meaning`.
  void logReceived(std::size_t from, std::size_t to, const meter::FrameMeaning& meaning);
  void log(LoggedFrame frame);
  // The request awaiting an answer got none before the next request.
  void closeRequest();
  // Whether the received bytes are the whole awaited reply (or exception reply) already.
  bool replyWhole() const;

  Mode m_mode;
  int m_baud = 9600;
  std::deque<LoggedFrame> m_frames;
  std::uint64_t m_number = 0;
  TrafficCounts m_counts;
  std::function<void(const LoggedFrame&)> m_onFrame;
  std::optional<std::chrono::microseconds> m_lastEnd;

  // The last request and the reply it awaits.
  std::optional<meter::ReplyShape> m_awaited;
  std::chrono::microseconds m_requestEnd{0};
  bool m_replyPending = false;  // the next frame not stray is taken as its answer
  bool m_answered = true;       // it got a reply, exception or bad-CRC reply

  // The received frame under way.
  std::vector<std::uint8_t> m_rx;
  std::vector<std::chrono::microseconds> m_rxAt;  // each byte's arrival
  // Where the last byte's stop bit ended on the line at the latest: bytes delivered together
  // left the line one character apart, before they were delivered.
  std::chrono::microseconds m_wireEnd{0};
};

// A MeterLine that logs what passes over the line it wraps, at the clock's time.
class LineTap final : public MeterLine {
 public:
  LineTap(MeterLine& line, const platform::Clock& clock, FrameLog& log);

  bool isOpen() const override { return m_line.isOpen(); }
  bool send(std::span<const std::uint8_t> bytes) override;
  void onByteReceived(std::function<void(std::uint8_t)> handler) override;
  void onDeviceFailed(std::function<void()> handler) override;

 private:
  MeterLine& m_line;
  const platform::Clock& m_clock;
  FrameLog& m_log;
  std::function<void(std::uint8_t)> m_byteReceived;
};

}  // namespace orven::session
