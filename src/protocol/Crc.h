#pragma once
// CRC-16/MODBUS: polynomial 0xA001 (0x8005 reflected), initial 0xFFFF, no final XOR, computed
// bit by bit. The low byte of the CRC comes first in an RTU frame.

#include <cstdint>
#include <span>

namespace orven::protocol {

// 0..65535, or -1 for an empty sequence.
std::int32_t crc16Modbus(std::span<const std::uint8_t> bytes);

}  // namespace orven::protocol
