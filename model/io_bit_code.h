#pragma once

#include <cstdint>

namespace model {

// One I/O bit notation shared by conditions, output lists and the INI file: a 16-bit number
// written as "0xPBB" text. The high byte P names a byte of the machine's I/O words, the low
// byte BB is a bit mask within it. An odd P is input byte (P - 1) / 2, i.e. BB shifted left by
// 4 x (P - 1) bits in the 32-bit input word; an even P is output byte P / 2, BB shifted left by
// 4 x P bits in the output word. Shifts are taken modulo 32. A negative code means the
// inverted sense: the bit is tested for 0, or switched off.
using IoBitCode = std::int32_t;

// The input-word mask of `code`: 0 for an output code (P even), all ones for a negative
// output code; otherwise BB in its input byte, inverted bit by bit for a negative code.
std::uint32_t DecodeBitCode(IoBitCode code);

} // namespace model
