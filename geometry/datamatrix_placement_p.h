#pragma once

#include "geometry/datamatrix.h"
#include "geometry/datamatrix_sizes_p.h"

#include <cstdint>
#include <span>

namespace geometry::datamatrix {

static_assert(MappingMatrix().size() == kMaxMappingModules);

// Places `codewords` (data then error correction) in a mapping matrix of `rows` x `columns`
// modules with the ECC 200 placement: the utah shape per codeword, the four corner shapes,
// most significant bit first; a 1 bit is a dark module.
MappingMatrix PlaceCodewords(std::span<const std::uint8_t> codewords, int rows, int columns);

} // namespace geometry::datamatrix
