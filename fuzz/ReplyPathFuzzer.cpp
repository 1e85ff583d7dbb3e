// libFuzzer target over the reply path alone: bytes from the meter go straight into the reply
// accumulator, whose frames go into the decoder and a small in-memory list. No window, event
// loop or clock, so nearly all the time goes to framing, checking and decoding. A shadow,
// written apart from the core, checks after every byte and every action:
//   - the byte counter stays in 0..88 and equals the bytes taken since the last reset; the
//     frame-complete flag is set only while the decoder runs, the editing flag never changes;
//   - a frame is handed over exactly when the 89th byte is taken, as the buffer's text;
//   - a frame is shown only when its first 89 values pass the reply check (function 3, byte
//     count 84, CRC-16/MODBUS); then the 42 rows are those values, all five columns;
//   - a rejected frame changes no row and no decimals entry;
//   - the receive buffer holds exactly the bytes taken, each followed by ",".
//
// Input: a sequence of actions, each one selector byte (taken modulo 5) followed by its
// arguments (missing argument bytes read as 0):
//   0 n b1..bn    n bytes from the meter
//   1 a f c r1..r84 d
//                 a reply from address a, function 3 ^ f, byte count 84 ^ c, register bytes r,
//                 its CRC appended (so f = c = 0 give a valid read-all reply, others a wrong
//                 header under a right CRC); then d < 89 flips bit 0 of byte d,
//                 89 <= d < 178 bit 7 of byte d - 89
//   2             a read begins: buffer emptied, counter and editing flag cleared
//   3             "TTL Mode": only the counter is cleared, the buffer keeps what it holds
//   4             an edit begins: editing flag set, counter cleared; bytes are dropped
// Seeds are in fuzz/corpus-reply-path/.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "link/LinkIndicator.h"
#include "platform/Controls.h"
#include "registers/RegisterDecoder.h"
#include "registers/RegisterTable.h"
#include "registers/ReplyAccumulator.h"

namespace {

using orven::registers::kRegisterCount;
using orven::registers::kReplyLength;
using orven::registers::Table;

constexpr int kColumns = 5;
using Row = std::array<std::string, kColumns>;
using Rows = std::vector<Row>;

[[noreturn]] void violated(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "invariant violated: %s %s\n", what, detail.c_str());
  std::abort();
}

// The list the decoder writes into, kept to what the decoder uses; user events never come.
class RowList final : public orven::platform::ReportList {
 public:
  int rowCount() const override { return static_cast<int>(m_rows.size()); }
  void deleteRow(int row) override {
    if (has(row)) {
      m_rows.erase(m_rows.begin() + row);
    }
  }
  void insertRow(int row, std::string_view text) override {
    const int at = row < 0 || row > rowCount() ? rowCount() : row;
    m_rows.insert(m_rows.begin() + at, Row{std::string(text)});
  }
  void setCellText(int row, int column, std::string_view text) override {
    if (has(row) && column >= 0 && column < kColumns) {
      m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
    }
  }
  std::string cellText(int row, int column) const override {
    if (has(row) && column >= 0 && column < kColumns) {
      return m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    }
    return {};
  }
  void onBeginEdit(std::function<void(int)>) override {}
  void onEndEdit(std::function<void(int)>) override {}
  void onCurrentRowChanged(std::function<void()>) override {}
  void onGotFocus(std::function<void()>) override {}

  const Rows& rows() const { return m_rows; }

 private:
  bool has(int row) const { return row >= 0 && row < rowCount(); }
  Rows m_rows;
};

class Circle final : public orven::platform::Shape {
 public:
  orven::platform::Colorref fillColour() const override { return m_fill; }
  void setFillColour(orven::platform::Colorref colour) override { m_fill = colour; }

 private:
  orven::platform::Colorref m_fill = 0;
};

// CRC-16/MODBUS bit by bit (polynomial 0xA001 reflected, initial 0xFFFF), kept apart from the
// core's on purpose.
std::uint32_t crc16(const std::uint8_t* bytes, std::size_t count) {
  std::uint32_t crc = 0xFFFF;
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1U) != 0 ? (crc >> 1) ^ 0xA001U : crc >> 1;
    }
  }
  return crc;
}

// Function 3, byte count 84, CRC over the first 87 bytes, low byte first.
bool validReply(const std::uint8_t* frame) {
  return frame[1] == 3 && frame[2] == 2 * kRegisterCount &&
         crc16(frame, kReplyLength - 2) == frame[kReplyLength - 2] + 256U * frame[kReplyLength - 1];
}

const char kHexDigits[] = "0123456789ABCDEF";

std::string hexByte(int byte) {
  return std::string("0x") + kHexDigits[(byte >> 4) & 15] + kHexDigits[byte & 15];
}

std::string padded(int raw) {
  std::string text = std::to_string(raw);
  return std::string(5 - text.size(), '0') + text;
}

// "0" to "255".
std::string_view byteText(std::uint8_t byte) {
  static const std::array<std::string, 256> texts = [] {
    std::array<std::string, 256> t;
    for (std::size_t i = 0; i < t.size(); ++i) {
      t[i] = std::to_string(i);
    }
    return t;
  }();
  return texts[byte];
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

// The built-in register texts, never changed: units, descriptions and default decimals.
const orven::registers::RegisterTable& reference() {
  static const orven::registers::RegisterTable loaded = [] {
    orven::registers::RegisterTable t;
    t.load();
    return t;
  }();
  return loaded;
}

// The decimals entries the decoder takes from register 0x0002 (entry numbers 4, 5 and 31).
struct Scaling {
  std::string reg03;
  std::string reg04;
  std::string reg1E;
  bool operator==(const Scaling&) const = default;
};

Scaling scalingOf(const orven::registers::RegisterTable& table) {
  return {table.entry(Table::Decimals, 4), table.entry(Table::Decimals, 5),
          table.entry(Table::Decimals, 31)};
}

// The five cells of register `reg` from its bytes and the bytes of register 0x0002.
Row expectedRow(int reg, int high, int low, int high02, int low02) {
  const int raw = high * 256 + low;
  std::string prefix;
  std::string value = padded(raw);
  std::string places = reference().entry(Table::Decimals, reg + 1);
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
  const std::string& unit = reference().entry(Table::Units, reg + 1);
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
          reference().entry(Table::Descriptions, reg + 1)};
}

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  bool done() const { return m_pos >= m_size; }
  std::uint8_t next() { return m_pos < m_size ? m_data[m_pos++] : 0; }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

class Run {
 public:
  Run() { m_table = reference(); }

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
        case 2:  // as the read procedure leaves the reply state
          m_state.receiveBuffer.clear();
          m_state.byteCounter = 0;
          m_state.editingFlag = 0;
          m_values.clear();
          m_counter = 0;
          m_editing = 0;
          break;
        case 3:  // as "TTL Mode" leaves it
          m_state.byteCounter = 0;
          m_counter = 0;
          break;
        default:  // as the begin of an edit leaves it
          m_state.editingFlag = 1;
          m_state.byteCounter = 0;
          m_editing = 1;
          m_counter = 0;
          break;
      }
      checkBuffer();
    }
  }

 private:
  void receive(std::uint8_t byte) {
    bool completes = false;
    if (m_editing == 0) {
      m_values.push_back(byte);
      completes = ++m_counter == kReplyLength;
    }
    const std::size_t decodes = m_decodes;
    const Scaling before = completes ? scalingOf(m_table) : Scaling{};
    m_indicator.set(orven::link::kRed);
    m_accumulator.acceptByte(byte);

    if (m_indicator.colour() != orven::link::kGreen) {
      violated("a byte did not light the indicator");
    }
    if (m_decodes != decodes + (completes ? 1 : 0)) {
      violated(completes ? "the 89th byte did not hand over a frame"
                         : "a frame was handed over before the 89th byte",
               std::to_string(m_counter));
    }
    if (completes) {
      m_counter = 0;
      frameDone(before);
    }
    if (m_state.byteCounter != m_counter || m_state.byteCounter < 0 ||
        m_state.byteCounter > kReplyLength - 1) {
      violated("byte counter",
               std::to_string(m_state.byteCounter) + " instead of " + std::to_string(m_counter));
    }
    if (m_state.frameComplete != 0) {
      violated("frame-complete flag set after the byte");
    }
    if (m_state.editingFlag != m_editing) {
      violated("editing flag changed by a byte");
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

  // A frame was handed over: it is the first 89 values of the buffer (a "TTL Mode" may have
  // left values of an unfinished reply in front of the new ones); the buffer is empty after.
  void frameDone(const Scaling& before) {
    const std::uint8_t* frame = m_values.data();
    if (validReply(frame)) {
      m_expected.clear();
      const int high02 = frame[3 + 2 * 2];
      const int low02 = frame[4 + 2 * 2];
      for (int reg = 0; reg < kRegisterCount; ++reg) {
        m_expected.push_back(
            expectedRow(reg, frame[3 + 2 * reg], frame[4 + 2 * reg], high02, low02));
      }
      if (m_list.rows() != m_expected) {
        violated("the rows do not show a valid frame");
      }
      const Scaling scaling{std::to_string(high02 % 16),
                            std::to_string(low02 > 15 ? low02 - 16 : low02),
                            std::to_string(high02 / 16)};
      if (scalingOf(m_table) != scaling) {
        violated("the decimals entries are not those of register 0x0002");
      }
    } else {
      if (m_list.rows() != m_expected) {
        violated("a rejected frame changed the list");
      }
      if (scalingOf(m_table) != before) {
        violated("a rejected frame changed the decimals");
      }
    }
    m_values.clear();
  }

  // True when `text` is the shadow's values in decimal, each followed by "," except the last
  // when `closed`. Compared piece by piece: this runs for every action and every frame.
  bool holdsValues(std::string_view text, bool closed) const {
    for (std::size_t i = 0; i < m_values.size(); ++i) {
      const std::string_view piece = byteText(m_values[i]);
      if (text.substr(0, piece.size()) != piece) {
        return false;
      }
      text.remove_prefix(piece.size());
      if (closed && i + 1 == m_values.size()) {
        break;
      }
      if (text.empty() || text.front() != ',') {
        return false;
      }
      text.remove_prefix(1);
    }
    return text.empty();
  }

  void checkBuffer() const {
    if (!holdsValues(m_state.receiveBuffer, false)) {
      violated("receive buffer", "\"" + m_state.receiveBuffer + "\"");
    }
  }

  orven::registers::RegisterTable m_table;
  RowList m_list;
  Circle m_circle;
  orven::link::LinkIndicator m_indicator{m_circle};
  orven::registers::ReplyState m_state;
  orven::registers::RegisterDecoder m_decoder{m_list, m_table};
  std::size_t m_decodes = 0;
  orven::registers::ReplyAccumulator m_accumulator{
      m_state, m_indicator, [this](std::string_view buffer) {
        if (m_state.frameComplete != 1) {
          violated("frame-complete flag clear while the frame is decoded");
        }
        if (!holdsValues(buffer, true)) {
          violated("the frame handed over is not the buffer's bytes", std::string(buffer));
        }
        ++m_decodes;
        m_decoder.decodeReply(buffer);
      }};

  // The shadow: the bytes the buffer holds, the counter, the editing flag, the rows shown.
  std::vector<std::uint8_t> m_values;
  int m_counter = 0;
  int m_editing = 0;
  Rows m_expected;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  Run run;
  run.play(in);
  return 0;
}
