#include "RequestFramer.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "protocol/Crc.h"

namespace orven::sim {

namespace {

constexpr std::string_view kModeSwitch = "XTXL";
constexpr std::string_view kPassword = "pwd=";
// A frame of unknown function longer than this is garbage: an RTU frame is at most 256 bytes.
constexpr std::size_t kMaxFrame = 256;

enum class Outcome { Found, NeedMore, NoMatch };

struct Match {
  Outcome outcome;
  std::size_t length = 0;
  Piece::Kind kind = Piece::Kind::Frame;
};

bool crcValid(std::span<const std::uint8_t> frame) {
  // The low byte of the CRC comes first.
  const auto body = frame.first(frame.size() - 2);
  const auto crc = static_cast<std::uint32_t>(protocol::crc16Modbus(body));
  return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

// Length of a request of `function`, once `bytes` shows enough of it; nullopt when the
// function is not known (its frame ends at a silence), 0 when more bytes are needed to tell.
std::optional<std::size_t> requestLength(std::span<const std::uint8_t> bytes) {
  switch (bytes[1]) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
      return 8;
    case 0x07:
    case 0x0B:
    case 0x0C:
    case 0x11:
      return 4;
    case 0x0F:
    case 0x10:
      return bytes.size() < 7 ? 0 : 9 + std::size_t{bytes[6]};
    default:
      return std::nullopt;
  }
}

// A text command at the start of `bytes`.
Match matchText(std::span<const std::uint8_t> bytes, bool atSilence) {
  auto startsWith = [&](std::string_view word) {
    const std::size_t n = std::min(bytes.size(), word.size());
    return std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), word.begin());
  };
  if (startsWith(kModeSwitch)) {
    if (bytes.size() >= kModeSwitch.size()) {
      return {Outcome::Found, kModeSwitch.size(), Piece::Kind::ModeSwitch};
    }
    return {atSilence ? Outcome::NoMatch : Outcome::NeedMore};
  }
  if (startsWith(kPassword)) {
    if (bytes.size() < kPassword.size()) {
      return {atSilence ? Outcome::NoMatch : Outcome::NeedMore};
    }
    std::size_t end = kPassword.size();
    while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9') {
      ++end;
    }
    if (end == bytes.size() && !atSilence) {
      return {Outcome::NeedMore};  // more digits may follow
    }
    return {Outcome::Found, end, Piece::Kind::Password};
  }
  return {Outcome::NoMatch};
}

Match matchFrame(std::span<const std::uint8_t> bytes, bool atSilence) {
  if (bytes.size() < 2) {
    return {atSilence ? Outcome::NoMatch : Outcome::NeedMore};
  }
  const std::optional<std::size_t> length = requestLength(bytes);
  if (!length) {
    // Unknown function: the frame is everything up to the silence.
    if (!atSilence) {
      return {bytes.size() > kMaxFrame ? Outcome::NoMatch : Outcome::NeedMore};
    }
    const bool valid = bytes.size() >= 4 && bytes.size() <= kMaxFrame && crcValid(bytes);
    return valid ? Match{Outcome::Found, bytes.size()} : Match{Outcome::NoMatch};
  }
  if (*length == 0 || bytes.size() < *length) {
    return {atSilence ? Outcome::NoMatch : Outcome::NeedMore};
  }
  return crcValid(bytes.first(*length)) ? Match{Outcome::Found, *length} : Match{Outcome::NoMatch};
}

}  // namespace

std::vector<Piece> RequestFramer::feed(std::span<const std::uint8_t> bytes) {
  m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
  return scan(false);
}

std::vector<Piece> RequestFramer::silence() {
  std::vector<Piece> pieces = scan(true);
  m_dropped += m_buffer.size();  // nothing is left undecided after a silence
  m_buffer.clear();
  return pieces;
}

std::size_t RequestFramer::takeDropped() {
  return std::exchange(m_dropped, 0);
}

std::vector<Piece> RequestFramer::scan(bool atSilence) {
  std::vector<Piece> pieces;
  std::size_t start = 0;
  while (start < m_buffer.size()) {
    const auto rest = std::span<const std::uint8_t>(m_buffer).subspan(start);
    Match match = matchText(rest, atSilence);
    if (match.outcome == Outcome::NoMatch) {
      match = matchFrame(rest, atSilence);
    }
    if (match.outcome == Outcome::NeedMore) {
      break;
    }
    if (match.outcome == Outcome::NoMatch) {
      ++m_dropped;
      ++start;
      continue;
    }
    const auto first = m_buffer.begin() + static_cast<std::ptrdiff_t>(start);
    pieces.push_back({match.kind, {first, first + static_cast<std::ptrdiff_t>(match.length)}});
    start += match.length;
  }
  m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(start));
  return pieces;
}

}  // namespace orven::sim
