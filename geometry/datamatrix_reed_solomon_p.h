#pragma once

#include "geometry/datamatrix_sizes_p.h"

#include <cstdint>
#include <span>

namespace geometry::datamatrix {

// The coefficients of the generator polynomial for `count` (1 to kMaxEccCodewords)
// error-correction codewords: the product of (x - 2^i) for i = 1..count over GF(256) with the
// field polynomial x^8 + x^5 + x^3 + x^2 + 1, without the leading 1, highest power first.
std::span<const std::uint8_t> GeneratorPolynomial(int count);

// Writes the error-correction codewords of `data` into `ecc` (its size is their count): the
// remainder of data(x) * x^n divided by the generator polynomial.
void ComputeErrorCorrection(std::span<const std::uint8_t> data, std::span<std::uint8_t> ecc);

} // namespace geometry::datamatrix
