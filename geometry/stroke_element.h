#pragma once

#include <cstdint>

namespace geometry {

// One step of a stroke shape, six bytes in a shape file: op, flags, x, y (little-endian).
// Coordinates are absolute within the shape, in shape units, y growing upwards.
struct StrokeElement {
    std::uint8_t op = 0;
    std::uint8_t flags = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
};

constexpr std::uint8_t STROKE_END = 0;      // end of the list
constexpr std::uint8_t STROKE_JUMP = 'J';   // move without marking
constexpr std::uint8_t STROKE_DOT = 'D';    // one dot
constexpr std::uint8_t STROKE_LINE = 'N';   // marked line to the point
constexpr std::uint8_t STROKE_CURVE = 'C';  // marked line to the point

// Flag bits: all of bits 0-2 set means the element is travel only (never marked);
// bit 3 means the element shifts the origin instead of moving the pen.
constexpr std::uint8_t STROKE_FLAGS_UNMARKED = 7;
constexpr std::uint8_t STROKE_FLAG_ORIGIN_SHIFT = 8;

} // namespace geometry
