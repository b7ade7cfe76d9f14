#pragma once

// Motion records as the controller reads them from its bulk pipe: 18 bytes, a u16 code and
// four i32 coordinates in steps, little-endian.

#include <cstddef>
#include <cstdint>
#include <span>

namespace sim {

inline constexpr std::size_t kMotionRecordSize = 18;

inline constexpr std::uint16_t MOTION_END = 0;
inline constexpr std::uint16_t MOTION_MARK = 1;
inline constexpr std::uint16_t MOTION_MOVE = 2;
inline constexpr std::uint16_t MOTION_JOG = 4;
inline constexpr std::uint16_t MOTION_SPEED = 8;
inline constexpr std::uint16_t MOTION_DOT = 0x40;
inline constexpr std::uint16_t MOTION_PACKED = 0x200;
// Added to MOTION_MARK or MOTION_PACKED: lower the stylus first.
inline constexpr std::uint16_t MOTION_LOWER = 0x10;
// Added to MOTION_MOVE: raise the stylus first.
inline constexpr std::uint16_t MOTION_RAISE = 0x20;

// Micro-steps per axis in a packed record.
inline constexpr int kPackedSteps = 16;

struct MotionRecord {
    std::uint16_t code = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::int32_t w = 0;

    bool operator==(const MotionRecord &) const = default;
};

MotionRecord DecodeMotionRecord(std::span<const std::uint8_t, kMotionRecordSize> bytes);

// Step `k` (0 to 15) of one axis field of a packed record: bits 2k and 2k+1 hold 01 for one
// step forward, 11 for one step back; 00 (and the unused 10) is no step.
int PackedStep(std::int32_t field, int k);

} // namespace sim
