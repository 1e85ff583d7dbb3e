#include "registers/RegisterDecoder.h"

#include <cmath>
#include <string>
#include <vector>

#include "protocol/Crc.h"
#include "registers/Conversions.h"
#include "registers/ReplyAccumulator.h"

namespace orven::registers {
namespace {

constexpr int kFirstRegisterValue = 4;  // reply value number of register 0's high byte

// Reply value `number` (1-based) of the first 89.
std::int32_t replyValue(std::span<const std::int32_t> values, int number) {
  return values[static_cast<std::size_t>(number - 1)];
}

std::string padded(std::int32_t raw) {
  std::string text = integerToText(raw);
  if (text.size() < 5) {
    text.insert(0, 5 - text.size(), '0');
  }
  return text;
}

std::string hexPart(std::int32_t byte) {
  const std::string hex = hexText(static_cast<std::uint32_t>(byte));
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
  return (reg < 16 ? "0x000" : "0x00") + hexText(static_cast<std::uint32_t>(reg));
}

std::string hexBytesText(std::int32_t high, std::int32_t low) {
  return hexPart(high) + " " + hexPart(low);
}

RegisterDecoder::RegisterDecoder(platform::ReportList& list, RegisterTable& table)
    : m_list(list), m_table(table) {}

void RegisterDecoder::decodeReply(std::string_view receiveBuffer) {
  const std::vector<std::string> pieces = split(receiveBuffer, ",");
  if (pieces.size() < static_cast<std::size_t>(kReplyLength)) {
    return;
  }
  std::vector<std::int32_t> values;
  values.reserve(kReplyLength);
  for (int i = 0; i < kReplyLength; ++i) {
    values.push_back(textToInteger(pieces[static_cast<std::size_t>(i)]));
  }
  // A corrupted, shifted or foreign frame must never be shown: a user editing a row would
  // write its wrong value back into the meter.
  if (!isValidReadAllReply(values)) {
    return;
  }
  const std::int32_t scaling = replyValue(values, kFirstRegisterValue + 2 * 2) * 256 +
                               replyValue(values, kFirstRegisterValue + 2 * 2 + 1);
  for (int reg = 0; reg < kRegisterCount; ++reg) {
    buildRow(reg, replyValue(values, kFirstRegisterValue + 2 * reg),
             replyValue(values, kFirstRegisterValue + 2 * reg + 1), scaling);
  }
}

void RegisterDecoder::buildRow(int reg, std::int32_t high, std::int32_t low, std::int32_t scaling) {
  const int entry = reg + 1;
  std::string prefix;
  m_list.deleteRow(reg);
  const std::int32_t raw = high * 256 + low;
  std::string valueText = padded(raw);
  const std::string hex = hexBytesText(high, low);
  m_list.insertRow(reg, valueText);

  const std::int32_t h = raw / 256;
  const std::int32_t l = raw % 256;
  const std::int32_t scalingHigh = scaling / 256;
  const std::int32_t scalingLow = scaling % 256;
  switch (reg) {
    case 0x0003:
      m_table.setDecimals(entry, integerToText(scalingHigh % 16));
      break;
    case 0x0004:
      if (scalingLow > 15) {
        m_table.setDecimals(entry, integerToText(scalingLow - 16));
        prefix = "-";
      } else {
        m_table.setDecimals(entry, integerToText(scalingLow));
      }
      break;
    case 0x0005:  // temperature: 4096 and above are below zero
      if (raw > 4095) {
        valueText = integerToText(raw - 4096);
        prefix = "-";
      } else {
        prefix = "+";
      }
      break;
    case 0x0014:
    case 0x0015:  // minutes and seconds
      valueText = integerToText(raw / 60) + "Min" + integerToText(raw % 60);
      break;
    case 0x0018:
      prefix = "75mV";
      break;
    case 0x0019:  // offset around 100
      if (raw > 100) {
        valueText = integerToText(raw - 100);
        prefix = "+";
      } else {
        prefix = "-";
      }
      break;
    case 0x001A:
      prefix = "1A+";
      break;
    case 0x001E:
      m_table.setDecimals(entry, integerToText(scalingHigh / 16));
      break;
    case 0x0023:  // IP[1].IP[2]
      valueText = integerToText(h) + "." + integerToText(l);
      break;
    case 0x0024:  // .IP[3].IP[4]
      valueText = "." + integerToText(h) + "." + integerToText(l);
      break;
    case 0x0025:
      valueText = ":" + integerToText(raw);
      break;
    case 0x0026:
      valueText = "Y:20" + integerToText(h) + " M:" + integerToText(l);
      break;
    case 0x0027:
      valueText = "D:" + integerToText(h) + " ID:" + integerToText(l);
      break;
    default:
      break;
  }

  const std::string& decimals = m_table.entry(Table::Decimals, entry);
  const std::string& unit = m_table.entry(Table::Units, entry);
  if (decimals == "0") {
    m_list.setCellText(reg, kColumnInfo, prefix + valueText + unit);
  } else if (decimals == "1" || decimals == "2" || decimals == "3" || decimals == "4") {
    const int places = decimals[0] - '0';
    const double scaled = textToInteger(valueText) / std::pow(10.0, places);
    m_list.setCellText(reg, kColumnInfo, prefix + fixedDecimals(scaled, places) + unit);
  }
  m_list.setCellText(reg, kColumnHex, hex);
  m_list.setCellText(reg, kColumnAddress, registerAddressText(reg));
  m_list.setCellText(reg, kColumnNotes, m_table.entry(Table::Descriptions, entry));
}

}  // namespace orven::registers
