/*
 * Answers Modbus request frames from a MeterModel. handle() filters by address and picks the
 * function, then read() or write() checks the request, uses the model and builds the reply. Each
 * result pairs the reply bytes with a log line, and empty bytes mean that nothing is to be sent,
 * as for every broadcast. The model holds the meter's address, so a write to that register changes
 * which requests are answered next.
 */
#include "MeterSlave.h"

#include <cstdio>

#include "protocol/Crc.h"

namespace orven::sim {

namespace {

constexpr std::uint8_t kBroadcast = 0;
constexpr std::uint8_t kIllegalFunction = 0x01;
constexpr std::uint8_t kIllegalAddress = 0x02;
constexpr std::uint8_t kIllegalValue = 0x03;

// High byte first: 0x01 0xF6 is 502.
int word(std::span<const std::uint8_t> frame, std::size_t at) {
  return frame[at] << 8 | frame[at + 1];
}

std::string hex4(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
  return text;
}

}  // namespace

// The CRC covers what the frame holds so far, so call this last. Its low byte goes first, unlike
// the registers: 0x1234 is sent as 0x34 0x12.
void appendCrc(std::vector<std::uint8_t>& frame) {
  const auto crc = static_cast<std::uint32_t>(protocol::crc16Modbus(frame));
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

std::vector<std::uint8_t> exceptionReply(std::uint8_t address, std::uint8_t function,
                                         std::uint8_t code) {
  // The top bit marks an exception: function 0x03 comes back as 0x83, in a frame of five bytes
  // with the CRC.
  std::vector<std::uint8_t> reply{address, static_cast<std::uint8_t>(function | 0x80), code};
  appendCrc(reply);
  return reply;
}

MeterSlave::MeterSlave(MeterModel& model) : m_model(model) {}

// The frame must hold at least two bytes, as address and function are read before any length
// check.
Handled MeterSlave::handle(std::span<const std::uint8_t> frame) {
  const std::uint8_t address = frame[0];
  const std::uint8_t function = frame[1];
  const std::string who = address == kBroadcast ? "broadcast" : "addr " + std::to_string(address);
  if (address != kBroadcast && address != m_model.address()) {
    return {{}, "ignored: " + who + " function " + std::to_string(function)};
  }
  // A read of any other length falls through to exception 01, or is ignored as a broadcast.
  if (function == 0x03 && frame.size() == 8) {
    if (address == kBroadcast) {
      return {{}, "ignored: broadcast read"};
    }
    return read(address, frame);
  }
  if (function == 0x06 && frame.size() == 8) {
    return write(address, frame);
  }
  if (address == kBroadcast) {
    return {{}, "ignored: broadcast function " + std::to_string(function)};
  }
  return {exceptionReply(address, function, kIllegalFunction),
          "function " + std::to_string(function) + " " + who + ": exception 01"};
}

Handled MeterSlave::read(std::uint8_t address, std::span<const std::uint8_t> frame) {
  const int start = word(frame, 2);
  const int count = word(frame, 4);
  std::string log = "read addr " + std::to_string(address) + " " + hex4(start) + " count " +
                    std::to_string(count);
  // Both numbers are at most 65535 and added as int, so the sum cannot wrap round and pass the
  // check.
  if (count < 1 || start + count > kRegisterCount) {
    return {exceptionReply(address, 0x03, kIllegalAddress), log + ": exception 02"};
  }
  std::vector<std::uint8_t> reply{address, 0x03, static_cast<std::uint8_t>(2 * count)};
  for (int i = start; i < start + count; ++i) {
    reply.push_back(static_cast<std::uint8_t>(m_model.reg(i) >> 8));
    reply.push_back(static_cast<std::uint8_t>(m_model.reg(i) & 0xFF));
  }
  appendCrc(reply);
  return {reply, log};
}

Handled MeterSlave::write(std::uint8_t address, std::span<const std::uint8_t> frame) {
  const int reg = word(frame, 2);
  const int value = word(frame, 4);
  const std::string who = address == kBroadcast ? "broadcast" : "addr " + std::to_string(address);
  std::string log = "write " + who + " " + hex4(reg) + " = " + std::to_string(value);
  std::uint8_t error = 0;
  // The range is checked first, which keeps the table lookup in describe() and the model's write
  // within bounds.
  if (reg >= kRegisterCount) {
    error = kIllegalAddress;
  } else if (reg == kRegAddress && (value < 1 || value > 247)) {
    error = kIllegalValue;  // the meter would be unreachable
  }
  if (error != 0) {
    log += ": exception 0" + std::to_string(error);
    // A broadcast gets no exception reply either; the error shows in the log alone.
    if (address == kBroadcast) {
      return {{}, log};
    }
    return {exceptionReply(address, 0x06, error), log};
  }
  m_model.write(reg, static_cast<std::uint16_t>(value));
  log += "  " + describe(reg);
  if (address == kBroadcast) {
    return {{}, log};
  }
  // Success echoes the request, CRC included. After a write to the address register the reply thus
  // still carries the old address, and for a measured register it carries the written value, not
  // the measurement.
  return {{frame.begin(), frame.end()}, log};
}

std::string MeterSlave::describe(int reg) const {
  // Descriptions hold line breaks; the log keeps one line per request.
  std::string text;
  for (char c : meter::kRegisters[static_cast<std::size_t>(reg)].description) {
    const bool lineBreak = c == '\r' || c == '\n';
    if (!lineBreak) {
      text += c;
    } else if (text.empty() || text.back() != ' ') {
      // A run of breaks becomes one space: "a\r\nb" gives "a b".
      text += ' ';
    }
  }
  return text;
}

}  // namespace orven::sim
