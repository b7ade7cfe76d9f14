#pragma once

#include "geometry/datamatrix_sizes_p.h"

#include <bitset>
#include <cstdint>
#include <span>

namespace geometry::datamatrix {

// Dark modules of a mapping matrix (the data area without finder and clock modules), one bit
// per module at row * columns + column, row 0 at the top.
using MappingMatrix = std::bitset<kMaxMappingModules>;

// Places `codewords` (data then error correction) in a mapping matrix of `rows` x `columns`
// modules with the ECC 200 placement: the utah shape per codeword, the four corner shapes,
// most significant bit first; a 1 bit is a dark module.
MappingMatrix PlaceCodewords(std::span<const std::uint8_t> codewords, int rows, int columns);

} // namespace geometry::datamatrix
