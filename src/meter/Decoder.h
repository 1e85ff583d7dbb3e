#pragma once
// Decodes a read-all reply into the 42 register rows the tool shows: the raw value, the value
// scaled with its sign and unit, the two bytes in hex, the address and the description.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "meter/RegisterMap.h"
#include "protocol/ReadAllReply.h"

namespace orven::meter {

struct RegisterRow {
  int address = 0;  // 0..41; also the row of the register list
  std::uint16_t raw = 0;
  // The scaled value: the sign of the Info text's prefix ("-" negative; "+", "75mV", "1A+" or
  // none positive) times the value text's number divided by 10^decimals. Absent for the
  // registers whose value is a composite text (0x0014, 0x0015, 0x0023..0x0027) and whenever the
  // decimal places are not 0..4 (the Info text is empty then).
  std::optional<double> value;
  std::string_view unit;         // the register's unit; may be empty
  std::string data;              // "Data": the raw value, five digits
  std::string info;              // "Info": prefix, value with its decimals, unit
  std::string hex;               // "HEX": "0x0A 0xFF"
  std::string addressText;       // "Address": "0x0000".."0x0029"
  std::string_view description;  // "Notes"

  friend bool operator==(const RegisterRow&, const RegisterRow&) = default;
};

using RegisterRows = std::array<RegisterRow, kRegisterCount>;

// Register 0x0002 of the same reply sets the decimal places of 0x0003 (low four bits of its
// high byte), 0x001E (high four bits) and 0x0004 (its low byte; 16 or more also makes 0x0004
// negative, with 16 subtracted).
RegisterRows decodeReply(const protocol::ReadAllReply& reply);

// Makes `rows`, decoded from a reply that held `before`, what decodeReply(reply) gives: only
// the rows whose register changed are decoded again, every row when the scaling (0x0002) did.
void updateRows(RegisterRows& rows, const protocol::ReadAllReply& before,
                const protocol::ReadAllReply& reply);

// Row `reg` (0..41) of a reply in which register `reg` holds `raw` and register 0x0002 holds
// `scaling`: what decodeReply() gives for it.
RegisterRow decodeRegister(int reg, std::uint16_t raw, std::uint16_t scaling);

// The decimal places register `reg` is shown with, given register 0x0002 of its reply.
int decimalsOf(int reg, std::uint16_t scaling);

}  // namespace orven::meter
