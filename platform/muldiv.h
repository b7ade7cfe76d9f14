#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// a * b / c with a 64-bit product, rounded to the nearest integer with halves away from
// zero. Returns -1 when c is 0 or the result does not fit in 32 bits.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

// a * b / c formed exactly, rounded as MulDiv rounds: in 64 bits when the product fits them
// (always for 32-bit factors), else in 128 bits. None when c is 0 or the result does not fit
// in 32 bits, so that a caller can tell a quotient of -1 from a failure.
std::optional<std::int32_t> CheckedMulDiv(std::int64_t a, std::int64_t b, std::int64_t c);

} // namespace platform
