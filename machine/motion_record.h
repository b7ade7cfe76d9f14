#pragma once

// Motion records: the unit of every write of motion to a controller. 18 bytes, packed,
// little-endian: a u16 code and the four i32 coordinates X, Y, Z and W in steps. This header
// is part of the controller contract beside command_set.h: the program's stroke encoder
// writes these records and the device host's simulated controller reads them, so it uses the
// C++ standard library only.

#include "machine/command_set.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace machine {

inline constexpr std::size_t kMotionRecordSize = 18;

// Record codes.
inline constexpr std::uint16_t MOTION_END = 0;     // end of a sequence; all zero stops the controller
inline constexpr std::uint16_t MOTION_MARK = 1;    // marked move, stylus already down
inline constexpr std::uint16_t MOTION_MOVE = 2;    // travel move, stylus up
inline constexpr std::uint16_t MOTION_JOG = 4;     // jog move
inline constexpr std::uint16_t MOTION_SPEED = 8;   // speed record inside a homing sequence
inline constexpr std::uint16_t MOTION_DOT = 0x40;  // one stylus dot
inline constexpr std::uint16_t MOTION_PACKED = 0x200; // marked micro-steps from the last point
// Added to MOTION_MARK or MOTION_PACKED: lower the stylus first.
inline constexpr std::uint16_t MOTION_LOWER = 0x10;
// Added to MOTION_MOVE: raise the stylus first.
inline constexpr std::uint16_t MOTION_RAISE = 0x20;

// Micro-steps per axis in a packed record: each i32 field holds 16 two-bit steps, the first
// in bits 0-1. 01 is one step forward, 11 one step back, 00 (and the unused 10) no step.
inline constexpr int kPackedSteps = 16;

struct MotionRecord {
    std::uint16_t code = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::int32_t w = 0;

    bool operator==(const MotionRecord &) const = default;
};

using MotionRecordBytes = std::array<std::uint8_t, kMotionRecordSize>;

constexpr void EncodeMotionRecord(const MotionRecord &record, std::span<std::uint8_t, kMotionRecordSize> out)
{
    le::PutU16(out, 0, record.code);
    le::PutI32(out, 2, record.x);
    le::PutI32(out, 6, record.y);
    le::PutI32(out, 10, record.z);
    le::PutI32(out, 14, record.w);
}

constexpr MotionRecordBytes EncodeMotionRecord(const MotionRecord &record)
{
    MotionRecordBytes bytes{};
    EncodeMotionRecord(record, bytes);
    return bytes;
}

constexpr MotionRecord DecodeMotionRecord(std::span<const std::uint8_t, kMotionRecordSize> bytes)
{
    return {le::GetU16(bytes, 0), le::GetI32(bytes, 2), le::GetI32(bytes, 6), le::GetI32(bytes, 10),
            le::GetI32(bytes, 14)};
}

// Step `k` (0 to 15) of one axis field of a packed record: +1, -1 or 0.
constexpr int PackedStep(std::int32_t field, int k)
{
    switch ((std::uint32_t(field) >> (2 * k)) & 3u) {
    case 1:
        return 1;
    case 3:
        return -1;
    default:
        return 0;
    }
}

// The field with step `k` set to `step` (+1 or -1); the other steps are kept.
constexpr std::int32_t WithPackedStep(std::int32_t field, int k, int step)
{
    const std::uint32_t bits = step > 0 ? 1u : 3u;
    return std::int32_t(std::uint32_t(field) | (bits << (2 * k)));
}

} // namespace machine
