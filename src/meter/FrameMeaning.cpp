#include "meter/FrameMeaning.h"

#include "meter/RegisterMap.h"
#include "protocol/Crc.h"
#include "protocol/ReplyCheck.h"
#include "protocol/Requests.h"
#include "text/Conversions.h"

namespace orven::meter {

namespace {

using protocol::kFunctionReadHolding;
using protocol::kFunctionWriteSingle;

std::uint16_t word(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// The CRC of the bytes before the last two, low byte first.
bool crcHolds(std::span<const std::uint8_t> frame) {
  if (frame.size() < 4) {
    return false;
  }
  const std::int32_t crc = protocol::crc16Modbus(frame.first(frame.size() - 2));
  return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == ((crc >> 8) & 0xFF);
}

// An 8-byte request of function 03 or 06 with its CRC right. A read reply is never 8 bytes
// long with a byte count that fits: its count is even.
std::optional<FrameMeaning> modbusRequest(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != 8 || !crcHolds(bytes) ||
      (bytes[1] != kFunctionReadHolding && bytes[1] != kFunctionWriteSingle)) {
    return std::nullopt;
  }
  FrameMeaning m;
  m.address = bytes[0];
  m.function = bytes[1];
  if (bytes[1] == kFunctionReadHolding) {
    m.kind = FrameKind::ReadRequest;
    m.start = word(bytes, 2);
    m.count = word(bytes, 4);
  } else {
    m.kind = FrameKind::WriteRequest;
    m.reg = word(bytes, 2);
    m.value = word(bytes, 4);
  }
  return m;
}

std::optional<FrameMeaning> textCommand(std::span<const std::uint8_t> bytes) {
  if (!protocol::isPasswordCommand(bytes) && !protocol::isModeSwitchCommand(bytes)) {
    return std::nullopt;
  }
  FrameMeaning m;
  m.kind = FrameKind::TextCommand;
  m.modeSwitch = protocol::isModeSwitchCommand(bytes);
  return m;
}

std::string registerText(std::uint16_t reg) {
  std::string text = addressText(reg);
  if (reg < kRegisterCount) {
    text += " (";
    text += registerName(reg);
    text += ')';
  }
  return text;
}

}  // namespace

bool isRequest(FrameKind kind) {
  return kind == FrameKind::ReadRequest || kind == FrameKind::WriteRequest ||
         kind == FrameKind::TextCommand;
}

bool isBadFrame(FrameKind kind) {
  return !isRequest(kind) && kind != FrameKind::Reply;
}

FrameMeaning requestMeaning(std::span<const std::uint8_t> bytes) {
  if (const auto request = modbusRequest(bytes)) {
    return *request;
  }
  if (const auto text = textCommand(bytes)) {
    return *text;
  }
  return {};
}

std::optional<ReplyShape> awaitedReply(std::span<const std::uint8_t> request) {
  const std::optional<FrameMeaning> m = modbusRequest(request);
  if (!m) {
    return std::nullopt;
  }
  if (m->kind == FrameKind::WriteRequest) {
    return ReplyShape{m->address, m->function, request.size()};
  }
  return ReplyShape{m->address, m->function, 5 + 2 * std::size_t{m->count}};
}

FrameMeaning replyMeaning(std::span<const std::uint8_t> bytes, const ReplyShape& shape) {
  FrameMeaning m;
  if (bytes.empty()) {
    return m;
  }
  m.address = bytes[0];
  m.function = bytes.size() > 1 ? bytes[1] : 0;
  const protocol::ReplyCheck check =
      protocol::checkReplyFrame(bytes, shape.address, shape.function, shape.length);
  switch (check.status) {
    case protocol::ReplyStatus::Complete:
      m.kind = FrameKind::Reply;
      if (shape.function == kFunctionReadHolding) {
        m.count = static_cast<std::uint16_t>((shape.length - 5) / 2);
      } else if (bytes.size() >= 6) {
        m.reg = word(bytes, 2);
        m.value = word(bytes, 4);
      }
      return m;
    case protocol::ReplyStatus::Exception:
      m.kind = FrameKind::Exception;
      m.exceptionCode = protocol::exceptionCode(bytes);
      return m;
    case protocol::ReplyStatus::Incomplete:
      m.kind = FrameKind::Short;
      m.expectedBytes = shape.length;
      m.receivedBytes = bytes.size();
      return m;
    case protocol::ReplyStatus::Damaged:
      break;
  }
  // Too short for any answer: noise on the line, not a damaged reply.
  if (bytes.size() < protocol::kExceptionReplyLength) {
    m.kind = FrameKind::Stray;
    return m;
  }
  switch (check.damage) {
    case protocol::ReplyDamage::OtherAddress:
      m.kind = FrameKind::OtherAddress;
      break;
    case protocol::ReplyDamage::OtherFunction:
      m.kind = FrameKind::WrongFunction;
      break;
    case protocol::ReplyDamage::ByteCount:
      m.kind = FrameKind::ByteCount;
      break;
    case protocol::ReplyDamage::BadCrc:
    case protocol::ReplyDamage::None:
      m.kind = FrameKind::BadCrc;
      break;
  }
  return m;
}

FrameMeaning heardMeaning(std::span<const std::uint8_t> bytes,
                          const std::optional<ReplyShape>& awaited) {
  if (awaited) {
    const FrameMeaning reply = replyMeaning(bytes, *awaited);
    if (reply.kind == FrameKind::Reply || reply.kind == FrameKind::Exception) {
      return reply;
    }
  }
  if (const auto request = modbusRequest(bytes)) {
    return *request;
  }
  if (const auto text = textCommand(bytes)) {
    return *text;
  }
  if (awaited) {
    const FrameMeaning reply = replyMeaning(bytes, *awaited);
    // Bytes from another address are no answer to it.
    if (reply.kind != FrameKind::OtherAddress) {
      return reply;
    }
  }
  // Whole and checked by their own shape: a read reply (its byte count) or an exception reply.
  if (bytes.size() >= 5 && crcHolds(bytes)) {
    if (bytes[1] == kFunctionReadHolding && bytes[2] == bytes.size() - 5) {
      return replyMeaning(bytes, {bytes[0], bytes[1], bytes.size()});
    }
    if (bytes.size() == protocol::kExceptionReplyLength && (bytes[1] & 0x80) != 0) {
      return replyMeaning(bytes,
                          {bytes[0], static_cast<std::uint8_t>(bytes[1] & 0x7F), bytes.size()});
    }
  }
  return {};
}

std::string meaningText(const FrameMeaning& m) {
  using text::integerToText;
  const std::string address = "address " + integerToText(m.address);
  switch (m.kind) {
    case FrameKind::ReadRequest:
      return "read request: " + address + ", start " + addressText(m.start) + ", count " +
             integerToText(m.count);
    case FrameKind::WriteRequest:
      return "write request: " + address + ", register " + registerText(m.reg) + ", value " +
             integerToText(m.value);
    case FrameKind::TextCommand:
      return m.modeSwitch ? "text command: XTXL (mode switch)" : "text command: pwd=****";
    case FrameKind::Reply:
      if (m.function == kFunctionWriteSingle) {
        return "reply OK: " + address + ", register " + addressText(m.reg) + " = " +
               integerToText(m.value);
      }
      return "reply OK: " + address + ", " + integerToText(m.count) + " registers";
    case FrameKind::BadCrc:
      return "bad CRC";
    case FrameKind::WrongFunction:
      return "wrong function " + integerToText(m.function);
    case FrameKind::OtherAddress:
      return "reply from another address (" + integerToText(m.address) + ")";
    case FrameKind::ByteCount:
      return "wrong byte count";
    case FrameKind::Exception: {
      std::string out = "exception " + integerToText(m.exceptionCode);
      const std::string_view name = protocol::exceptionName(m.exceptionCode);
      if (!name.empty()) {
        out += " (";
        out += name;
        out += ')';
      }
      return out;
    }
    case FrameKind::Short:
      return "short (" + integerToText(static_cast<std::int64_t>(m.receivedBytes)) + " of " +
             integerToText(static_cast<std::int64_t>(m.expectedBytes)) + " bytes)";
    case FrameKind::Stray:
      break;
  }
  return "stray bytes";
}

std::string registerName(int reg) {
  if (reg < 0 || reg >= kRegisterCount) {
    return {};
  }
  std::string_view d = kRegisters[static_cast<std::size_t>(reg)].description;
  // "0000H " leads every description.
  if (d.size() > 6 && d[4] == 'H' && d[5] == ' ') {
    d.remove_prefix(6);
  }
  std::string name;
  bool blank = false;
  for (const char c : d) {
    if (c == '\r' || c == '\n' || c == ' ') {
      blank = !name.empty();
      continue;
    }
    if (blank) {
      name += ' ';
      blank = false;
    }
    name += c;
  }
  return name;
}

}  // namespace orven::meter
