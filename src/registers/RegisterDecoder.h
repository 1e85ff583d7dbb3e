#pragma once
// Turns a complete reply into the 42 rows of the register list: raw value, scaled value with
// sign or label and unit, the two bytes in hex, the register address and its description.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/Controls.h"
#include "registers/RegisterTable.h"

namespace orven::registers {

inline constexpr int kColumnData = 0;
inline constexpr int kColumnInfo = 1;
inline constexpr int kColumnHex = 2;
inline constexpr int kColumnAddress = 3;
inline constexpr int kColumnNotes = 4;

// True when `values` (the reply's byte values, first to last) are a read-all reply: function 3,
// byte count 84, and a CRC-16/MODBUS over the first 87 bytes equal to the last two (low byte
// first). The device address is not checked: the meter answers at whatever address it holds.
bool isValidReadAllReply(std::span<const std::int32_t> values);

class RegisterDecoder {
 public:
  RegisterDecoder(platform::ReportList& list, RegisterTable& table);

  // Splits the receive buffer at ","; with fewer than 89 values, or a frame that fails the
  // check above, nothing changes. Otherwise rows 0..41 are deleted and rebuilt one after the
  // other from the first 89 values, and the decimals entries of registers 0x0003, 0x0004 and
  // 0x001E are taken from register 0x0002 of the same reply.
  void decodeReply(std::string_view receiveBuffer);

 private:
  void buildRow(int reg, std::int32_t high, std::int32_t low, std::int32_t scaling);

  platform::ReportList& m_list;
  RegisterTable& m_table;
};

// Column 3: "0x000F", "0x0010", ... "0x0029".
std::string registerAddressText(int reg);
// Column 2: each byte as "0x0A" / "0xFF", separated by one blank.
std::string hexBytesText(std::int32_t high, std::int32_t low);

}  // namespace orven::registers
