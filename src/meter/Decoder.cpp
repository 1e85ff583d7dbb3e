#include "meter/Decoder.h"

#include <cmath>
#include <initializer_list>
#include <string_view>

#include "text/Conversions.h"

namespace orven::meter {

namespace {

using text::integerToText;

std::string fiveDigits(std::uint16_t raw) {
  std::string text = integerToText(raw);
  text.insert(0, 5 - text.size(), '0');
  return text;
}

// The parts one after the other. (Built by appending: GCC 12 warns falsely, bug 105329, about
// a literal added to a std::string.)
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) {
    text.append(part);
  }
  return text;
}

std::string hexByte(int byte) {
  const std::string hex = text::hexText(static_cast<std::uint32_t>(byte));
  return (hex.size() == 1 ? "0x0" : "0x") + hex;
}

// What a register rule makes of a raw value: the text before the number, the number (absent
// for a composite text, which then stands in `composite`).
struct ValueText {
  std::string prefix;
  std::optional<std::int64_t> number;
  std::string composite;
};

ValueText valueText(int reg, std::uint16_t raw, std::uint16_t scaling) {
  const int high = raw / 256;
  const int low = raw % 256;
  switch (reg) {
    case 0x0004:
      return {scaling % 256 > 15 ? "-" : "", raw, {}};
    case 0x0005:  // temperature: 4096 and above are below zero
      return raw > 4095 ? ValueText{"-", raw - 4096, {}} : ValueText{"+", raw, {}};
    case 0x0014:
    case 0x0015:  // minutes and seconds
      return {{}, {}, joined({integerToText(raw / 60), "Min", integerToText(raw % 60)})};
    case 0x0018:
      return {"75mV", raw, {}};
    case 0x0019:  // offset around 100
      return raw > 100 ? ValueText{"+", raw - 100, {}} : ValueText{"-", raw, {}};
    case 0x001A:
      return {"1A+", raw, {}};
    case 0x0023:  // IP[1].IP[2]
      return {{}, {}, joined({integerToText(high), ".", integerToText(low)})};
    case 0x0024:  // .IP[3].IP[4]
      return {{}, {}, joined({".", integerToText(high), ".", integerToText(low)})};
    case 0x0025:
      return {{}, {}, joined({":", integerToText(raw)})};
    case 0x0026:
      return {{}, {}, joined({"Y:20", integerToText(high), " M:", integerToText(low)})};
    case 0x0027:
      return {{}, {}, joined({"D:", integerToText(high), " ID:", integerToText(low)})};
    default:
      return {{}, raw, {}};
  }
}

}  // namespace

RegisterRow decodeRegister(int reg, std::uint16_t raw, std::uint16_t scaling) {
  const Register& info = kRegisters[static_cast<std::size_t>(reg)];
  RegisterRow row;
  row.address = reg;
  row.raw = raw;
  row.unit = info.unit;
  row.data = fiveDigits(raw);
  row.hex = hexByte(raw / 256) + " " + hexByte(raw % 256);
  row.addressText = addressText(reg);
  row.description = info.description;

  const ValueText text = valueText(reg, raw, scaling);
  const int places = decimalsOf(reg, scaling);
  if (places < 0 || places > 4) {
    return row;  // no Info text, no value
  }
  std::string shown;
  if (!text.number) {
    shown = text.composite;
  } else if (places == 0) {
    // A plain register keeps its five digits; a rule's number is written as it is.
    shown = *text.number == raw ? row.data : integerToText(*text.number);
  } else {
    shown = text::fixedDecimals(static_cast<double>(*text.number) / std::pow(10.0, places), places);
  }
  row.info = text.prefix + shown + std::string(info.unit);
  if (text.number) {
    const double magnitude = static_cast<double>(*text.number) / std::pow(10.0, places);
    row.value = text.prefix == "-" && magnitude != 0 ? -magnitude : magnitude;
  }
  return row;
}

int decimalsOf(int reg, std::uint16_t scaling) {
  const int high = scaling / 256;
  const int low = scaling % 256;
  switch (reg) {
    case 0x0003:
      return high % 16;
    case 0x0004:
      return low > 15 ? low - 16 : low;
    case 0x001E:
      return high / 16;
    default:
      return kRegisters[static_cast<std::size_t>(reg)].decimals;
  }
}

RegisterRows decodeReply(const protocol::ReadAllReply& reply) {
  const std::uint16_t scaling = reply.registers[0x0002];
  RegisterRows rows;
  for (int reg = 0; reg < kRegisterCount; ++reg) {
    rows[static_cast<std::size_t>(reg)] =
        decodeRegister(reg, reply.registers[static_cast<std::size_t>(reg)], scaling);
  }
  return rows;
}

void updateRows(RegisterRows& rows, const protocol::ReadAllReply& before,
                const protocol::ReadAllReply& reply) {
  const std::uint16_t scaling = reply.registers[0x0002];
  const bool rescaled = scaling != before.registers[0x0002];
  for (std::size_t reg = 0; reg < rows.size(); ++reg) {
    if (rescaled || reply.registers[reg] != before.registers[reg]) {
      rows[reg] = decodeRegister(static_cast<int>(reg), reply.registers[reg], scaling);
    }
  }
}

}  // namespace orven::meter
