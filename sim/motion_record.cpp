/*
 * Decodes an 18-byte record with the little-endian readers at offsets 0, 2, 6, 10 and 14, and
 * reads packed steps two bits at a time.
 */
#include "sim/motion_record.h"

#include "machine/command_set.h"

namespace sim {

MotionRecord DecodeMotionRecord(std::span<const std::uint8_t, kMotionRecordSize> bytes)
{
    using namespace machine::le;
    return {GetU16(bytes, 0), GetI32(bytes, 2), GetI32(bytes, 6), GetI32(bytes, 10), GetI32(bytes, 14)};
}

int PackedStep(std::int32_t field, int k)
{
    // For example, field 0x40 with k 3 shifts by 6 and leaves 1, one step forward.
    switch ((std::uint32_t(field) >> (2 * k)) & 3) {
    case 1:
        return 1;
    case 3:
        return -1;
    default:
        return 0;
    }
}

} // namespace sim
