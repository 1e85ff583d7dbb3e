// libFuzzer target over the reply path alone: bytes from the meter go straight into the reply
// framer, whose frames are checked, decoded and shown in a small in-memory list, as the meter
// session and the window do. No window, event loop or clock, so nearly all the time goes to
// framing, checking and decoding. A shadow, written apart from the core, checks after every
// byte and every action:
//   - the framer's count stays in 0..88 and equals the bytes taken since the last reset;
//   - a frame is handed over exactly when the 89th byte is taken, holding every byte kept;
//   - a frame is shown only when its first 89 bytes pass the reply check (function 3, byte
//     count 84, CRC-16/MODBUS); then the 42 rows are those values, all five columns;
//   - a rejected frame changes no row;
//   - the framer keeps exactly the bytes taken.
//
// Input: a sequence of actions, each one selector byte (taken modulo 5) followed by its
// arguments (missing argument bytes read as 0):
//   0 n b1..bn    n bytes from the meter
//   1 a f c r1..r84 d
//                 a reply from address a, function 3 ^ f, byte count 84 ^ c, register bytes r,
//                 its CRC appended (so f = c = 0 give a valid read-all reply, others a wrong
//                 header under a right CRC); then d < 89 flips bit 0 of byte d,
//                 89 <= d < 178 bit 7 of byte d - 89
//   2             a read begins: the framer restarts, and bytes are taken again after an edit
//   3             "TTL Mode": only the count restarts, the framer keeps what it holds
//   4             an edit begins: the count restarts; bytes are dropped, as the session drops
//                 them, until a read begins
// Seeds are in fuzz/corpus-reply-path/.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Shadow.h"
#include "app/RegisterListView.h"
#include "meter/Decoder.h"
#include "meter/RegisterMap.h"
#include "platform/Controls.h"
#include "protocol/ReadAllReply.h"
#include "protocol/ReplyFramer.h"

namespace {

using orven::fuzz::crc16;
using orven::fuzz::hexByte;
using orven::fuzz::kReplyLength;
using orven::fuzz::Reader;
using orven::fuzz::validReply;
using orven::fuzz::violated;
using orven::meter::kRegisterCount;
using orven::meter::kRegisters;

constexpr int kColumns = 5;
using Row = std::array<std::string, kColumns>;
using Rows = std::vector<Row>;

// The list the rows are shown in, kept to what the list view uses; user events never come.
class RowList final : public orven::platform::ReportList {
 public:
  int rowCount() const override { return static_cast<int>(m_rows.size()); }
  void setRow(int row, std::span<const std::string_view> cells) override {
    if (row < 0 || row > rowCount()) {
      return;
    }
    Row next;
    for (std::size_t c = 0; c < next.size() && c < cells.size(); ++c) {
      next[c] = cells[c];
    }
    if (row == rowCount()) {
      m_rows.push_back(std::move(next));
    } else {
      m_rows[static_cast<std::size_t>(row)] = std::move(next);
    }
  }
  std::string cellText(int row, int column) const override {
    if (has(row) && column >= 0 && column < kColumns) {
      return m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    }
    return {};
  }
  void onBeginEdit(std::function<void(int)>) override {}
  void onEndEdit(std::function<void(int, const std::optional<std::string>&)>) override {}
  void onCurrentRowChanged(std::function<void()>) override {}
  void onGotFocus(std::function<void()>) override {}

  const Rows& rows() const { return m_rows; }

 private:
  bool has(int row) const { return row >= 0 && row < rowCount(); }
  Rows m_rows;
};

const char kHexDigits[] = "0123456789ABCDEF";

std::string padded(int raw) {
  std::string text = std::to_string(raw);
  return std::string(5 - text.size(), '0') + text;
}

// The leading decimal digits of `text` as a number (the value texts carry no sign or blank).
int leadingNumber(const std::string& text) {
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      break;
    }
    n = n * 10 + (c - '0');
  }
  return n;
}

// n / 10^places with exactly `places` decimals, by moving the point in n's digits.
std::string withPoint(int n, int places) {
  std::string digits = std::to_string(n);
  if (digits.size() < static_cast<std::size_t>(places) + 1) {
    digits.insert(0, static_cast<std::size_t>(places) + 1 - digits.size(), '0');
  }
  digits.insert(digits.size() - static_cast<std::size_t>(places), ".");
  return digits;
}

// The five cells of register `reg` from its bytes and the bytes of register 0x0002.
Row expectedRow(int reg, int high, int low, int high02, int low02) {
  const int raw = high * 256 + low;
  std::string prefix;
  std::string value = padded(raw);
  std::string places = std::to_string(kRegisters[static_cast<std::size_t>(reg)].decimals);
  switch (reg) {
    case 0x03:
      places = std::to_string(high02 % 16);
      break;
    case 0x04:
      places = std::to_string(low02 > 15 ? low02 - 16 : low02);
      prefix = low02 > 15 ? "-" : "";
      break;
    case 0x05:
      prefix = raw > 4095 ? "-" : "+";
      value = raw > 4095 ? std::to_string(raw - 4096) : value;
      break;
    case 0x14:
    case 0x15:
      value = std::to_string(raw / 60) + "Min" + std::to_string(raw % 60);
      break;
    case 0x18:
      prefix = "75mV";
      break;
    case 0x19:
      prefix = raw > 100 ? "+" : "-";
      value = raw > 100 ? std::to_string(raw - 100) : value;
      break;
    case 0x1A:
      prefix = "1A+";
      break;
    case 0x1E:
      places = std::to_string(high02 / 16);
      break;
    case 0x23:
      value = std::to_string(high) + "." + std::to_string(low);
      break;
    case 0x24:
      value = "." + std::to_string(high) + "." + std::to_string(low);
      break;
    case 0x25:
      value = ":" + std::to_string(raw);
      break;
    case 0x26:
      value = "Y:20" + std::to_string(high) + " M:" + std::to_string(low);
      break;
    case 0x27:
      value = "D:" + std::to_string(high) + " ID:" + std::to_string(low);
      break;
    default:
      break;
  }
  const std::string unit(kRegisters[static_cast<std::size_t>(reg)].unit);
  std::string info;
  if (places == "0") {
    info = prefix + value + unit;
  } else if (places.size() == 1 && places[0] >= '1' && places[0] <= '4') {
    info = prefix + withPoint(leadingNumber(value), places[0] - '0') + unit;
  }
  const std::string address = std::string(reg < 16 ? "0x000" : "0x00") +
                              (reg < 16 ? "" : std::string(1, kHexDigits[reg / 16])) +
                              kHexDigits[reg % 16];
  return {padded(raw), info, hexByte(high) + " " + hexByte(low), address,
          std::string(kRegisters[static_cast<std::size_t>(reg)].description)};
}

class Run {
 public:
  void play(Reader& in) {
    while (!in.done()) {
      switch (in.next() % 5) {
        case 0: {
          const int n = in.next();
          for (int i = 0; i < n && !in.done(); ++i) {
            receive(in.next());
          }
          break;
        }
        case 1:
          receiveReply(in);
          break;
        case 2:  // a read begins
          m_framer.restart();
          m_values.clear();
          m_counter = 0;
          m_editing = false;
          break;
        case 3:  // "TTL Mode" was handled
          m_framer.restartCount();
          m_counter = 0;
          break;
        default:  // an edit begins
          m_framer.restartCount();
          m_editing = true;
          m_counter = 0;
          break;
      }
      checkFramer();
    }
  }

 private:
  void receive(std::uint8_t byte) {
    if (m_editing) {
      return;  // the session drops it, the framer never sees it
    }
    m_values.push_back(byte);
    const bool completes = ++m_counter == kReplyLength;
    const bool completed = m_framer.accept(byte);
    if (completed != completes) {
      violated(completes ? "the 89th byte did not complete a frame"
                         : "a frame completed before the 89th byte",
               std::to_string(m_counter));
    }
    if (completes) {
      m_counter = 0;
      frameDone();
    }
    if (m_framer.counted() != m_counter) {
      violated("count",
               std::to_string(m_framer.counted()) + " instead of " + std::to_string(m_counter));
    }
  }

  void receiveReply(Reader& in) {
    std::array<std::uint8_t, kReplyLength> reply{};
    reply[0] = in.next();
    reply[1] = in.next() ^ 0x03;
    reply[2] = in.next() ^ (2 * kRegisterCount);
    for (std::size_t i = 3; i < kReplyLength - 2; ++i) {
      reply[i] = in.next();
    }
    const std::uint32_t crc = crc16(reply.data(), kReplyLength - 2);
    reply[kReplyLength - 2] = static_cast<std::uint8_t>(crc & 0xFF);
    reply[kReplyLength - 1] = static_cast<std::uint8_t>(crc >> 8);
    const std::uint8_t damage = in.next();
    if (damage < kReplyLength) {
      reply[damage] ^= 0x01;
    } else if (damage < 2 * kReplyLength) {
      reply[damage - kReplyLength] ^= 0x80;
    }
    for (const std::uint8_t b : reply) {
      receive(b);
    }
  }

  // A frame completed: every byte kept since the last restart (a "TTL Mode" may have left
  // bytes of an unfinished reply in front of the new ones), of which the first 89 are checked;
  // the framer keeps nothing after.
  void frameDone() {
    const std::span<const std::uint8_t> frame = m_framer.frame();
    if (!std::equal(frame.begin(), frame.end(), m_values.begin(), m_values.end())) {
      violated("the frame is not the bytes kept");
    }
    if (const auto reply = orven::protocol::parseReadAllReply(frame)) {
      orven::app::showRows(m_list, orven::meter::decodeReply(*reply));
    }
    if (validReply(m_values.data())) {
      m_expected.clear();
      const int high02 = m_values[3 + 2 * 2];
      const int low02 = m_values[4 + 2 * 2];
      for (std::size_t reg = 0; reg < kRegisterCount; ++reg) {
        m_expected.push_back(expectedRow(static_cast<int>(reg), m_values[3 + 2 * reg],
                                         m_values[4 + 2 * reg], high02, low02));
      }
      if (m_list.rows() != m_expected) {
        violated("the rows do not show a valid frame");
      }
    } else if (m_list.rows() != m_expected) {
      violated("a rejected frame changed the list");
    }
    m_values.clear();
  }

  void checkFramer() const {
    const std::span<const std::uint8_t> kept = m_framer.collected();
    if (!std::equal(kept.begin(), kept.end(), m_values.begin(), m_values.end())) {
      violated("the framer does not keep the bytes taken");
    }
  }

  orven::protocol::ReplyFramer m_framer;
  RowList m_list;

  // The shadow: the bytes the framer keeps, its count, whether an edit drops bytes, the rows.
  std::vector<std::uint8_t> m_values;
  std::size_t m_counter = 0;
  bool m_editing = false;
  Rows m_expected;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  Run run;
  run.play(in);
  return 0;
}
