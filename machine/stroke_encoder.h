#pragma once

#include "geometry/stroke_transform.h"
#include "machine/motion_block_writer.h"
#include "machine/motion_record.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace machine {

// Turns the strokes of one shape into motion records and writes them in blocks. Each element
// is placed with the transform's matrix and origin; marked lines of at most three steps on
// every axis are packed into micro-step records when packing is allowed; jumps raise the
// stylus, marks and dots lower it. A block holds at most BlockSize() - 3 records before it is
// written (a packed record still open then goes with it), so that each write stays small.
//
// One encoder belongs to one machine and is used by one sending thread at a time. The stylus
// state outlives a call: the next shape of a text continues with the stylus where this one
// left it.
class StrokeEncoder {
public:
    // `blockSize` is the machine's block size (50 over USB, 200 for a parallel-port device),
    // kept within 4 to kMaxBlockSize.
    explicit StrokeEncoder(int blockSize);

    static constexpr int kMaxBlockSize = 200;

    // Sends the elements of `transform.shape` (none: an empty list) followed from the
    // transform. `noLeadShift`: with a fixed pitch, shift the origin before the shape only
    // across the baseline. `lastPart`: end with four end records instead of two. `quickLogo`:
    // packing allowed.
    // SEND_DONE when every block was written. SEND_INTERRUPTED when no device was ready at the
    // start of a block, or an abort or the device's removal ended a write: the transform is left
    // as it was. SEND_INCOMPLETE when a write failed: a block the operator let go is skipped and
    // the next one follows, a write that stops the sending ends the call; the transform is
    // advanced as if every record had been sent. SEND_INCOMPLETE too, without writing the block
    // that holds it, when a position lies beyond the 32-bit steps of a motion record (a shape
    // placed at their edge): nothing after it is sent and the transform is left as it was.
    int SendStrokes(geometry::StrokeTransform &transform, bool noLeadShift, bool lastPart, bool quickLogo,
                    MotionBlockWriter &writer);

    int BlockSize() const { return m_nBlockSize; }
    bool StylusDown() const { return m_stylusDown; }

private:
    int m_nBlockSize;
    bool m_stylusDown = false;
    // The records of the block being built: the largest block plus room for what one element
    // adds after the threshold was last checked.
    std::array<MotionRecord, kMaxBlockSize + 4> m_records{};
    std::array<std::uint8_t, (kMaxBlockSize + 4) * kMotionRecordSize> m_bytes{};
};

} // namespace machine
