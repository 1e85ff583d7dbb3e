#pragma once
// Private to text/: the code page 936 (GBK) table behind toCodePage936. Generated into
// Gbk936Table.cpp by tools/gen_gbk_table.py from Python's 'gbk' codec.

#include <cstdint>
#include <span>

namespace orven::text::detail {

// Code points U+0080..U+FFFF that code page 936 represents, ascending; and, index for index,
// their double-byte form as lead byte * 256 + trail byte. ASCII is not in the table.
std::span<const std::uint16_t> gbkCodePoints();
std::span<const std::uint16_t> gbkCodes();

}  // namespace orven::text::detail
