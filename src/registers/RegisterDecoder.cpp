/*
 * Turns the comma-separated receive buffer into list rows. The text is split and converted to
 * integers, checked as a frame, narrowed to bytes and parsed, and the meter decoder's rows are
 * then written to the list. The list is touched only after every check has passed, so a bad frame
 * leaves the old rows standing.
 */
#include "registers/RegisterDecoder.h"

#include <cmath>
#include <string>
#include <vector>

#include "meter/Decoder.h"
#include "protocol/Crc.h"
#include "protocol/ReadAllReply.h"
#include "text/Conversions.h"
#include "registers/ReplyAccumulator.h"

namespace orven::registers {
namespace {

constexpr int kFirstRegisterValue = 4;  // reply value number of register 0's high byte

// Reply value `number` (1-based) of the first 89.
std::int32_t replyValue(std::span<const std::int32_t> values, int number) {
  return values[static_cast<std::size_t>(number - 1)];
}

// One hex digit gets a leading zero: 10 gives "0x0A", 255 gives "0xFF".
std::string hexPart(std::int32_t byte) {
  const std::string hex = text::hexText(static_cast<std::uint32_t>(byte));
  return (hex.size() == 1 ? "0x0" : "0x") + hex;
}

}  // namespace

bool isValidReadAllReply(std::span<const std::int32_t> values) {
  if (values.size() < static_cast<std::size_t>(kReplyLength)) {
    return false;
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kReplyLength);
  for (int i = 1; i <= kReplyLength; ++i) {
    const std::int32_t v = replyValue(values, i);
    // Tested before narrowing, because 256 would become 0 as a byte and could then pass as a valid
    // one.
    if (v < 0 || v > 255) {
      return false;
    }
    bytes.push_back(static_cast<std::uint8_t>(v));
  }
  if (bytes[1] != 3 || bytes[2] != 2 * kRegisterCount) {
    return false;
  }
  const std::int32_t crc = protocol::crc16Modbus(std::span(bytes).first(kReplyLength - 2));
  return crc == bytes[kReplyLength - 2] + 256 * bytes[kReplyLength - 1];
}

std::string registerAddressText(int reg) {
  // The prefix fills up to four digits: 15 gives "0x000F", 16 gives "0x0010". This holds for
  // registers 0 to 255.
  return (reg < 16 ? "0x000" : "0x00") + text::hexText(static_cast<std::uint32_t>(reg));
}

std::string hexBytesText(std::int32_t high, std::int32_t low) {
  return hexPart(high) + " " + hexPart(low);
}

RegisterDecoder::RegisterDecoder(platform::ReportList& list, RegisterTable& table)
    : m_list(list), m_table(table) {}

void RegisterDecoder::decodeReply(std::string_view receiveBuffer) {
  const std::vector<std::string> pieces = text::split(receiveBuffer, ",");
  if (pieces.size() < static_cast<std::size_t>(kReplyLength)) {
    return;
  }
  std::vector<std::int32_t> values;
  values.reserve(kReplyLength);
  for (int i = 0; i < kReplyLength; ++i) {
    // Pieces after the 89th are ignored; a buffer kept across a counter reset can hold more.
    values.push_back(text::textToInteger(pieces[static_cast<std::size_t>(i)]));
  }
  if (!isValidReadAllReply(values)) {
    return;
  }
  // Narrowing loses nothing here, since the check above has limited each value to 0..255.
  std::vector<std::uint8_t> bytes(values.begin(), values.end());
  const std::optional<protocol::ReadAllReply> reply = protocol::parseReadAllReply(bytes);
  if (!reply) {
    return;
  }
  for (const meter::RegisterRow& row : meter::decodeReply(*reply)) {
    // Each row is removed and inserted again at its own index, so the rows after it keep their
    // positions.
    m_list.deleteRow(row.address);
    m_list.insertRow(row.address, row.data);
    if (!row.info.empty()) {
      m_list.setCellText(row.address, kColumnInfo, row.info);
    }
    m_list.setCellText(row.address, kColumnHex, row.hex);
    m_list.setCellText(row.address, kColumnAddress, row.addressText);
    m_list.setCellText(row.address, kColumnNotes, row.description);
  }
}

}  // namespace orven::registers
