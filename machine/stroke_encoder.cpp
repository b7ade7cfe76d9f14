/*
 * Turns a shape's stroke elements into motion records for a controller and sends them block by
 * block through a MotionBlockWriter. SendStrokes works on a copy of the StrokeTransform. It places
 * each element around the origin with the transform's matrix and picks a move, dot, mark or packed
 * record for it. BlockBuilder gathers the records until the block is nearly full; they are then
 * encoded into m_bytes and written. The stylus state in m_stylusDown outlives a call, so a shape
 * lowers or raises the stylus from where the previous shape left it.
 */
#include "machine/stroke_encoder.h"

#include "machine/trace.h"
#include "platform/muldiv.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <span>

namespace machine {

using geometry::StrokeElement;
using geometry::StrokeTransform;
using platform::MulDiv;

namespace {

// An arithmetic shift by 8 of a sum formed in 64 bits, so two large terms cannot wrap first.
std::int32_t Shift8(std::int64_t value)
{
    // Right shift of a signed value is arithmetic, so with the +128 the callers add, halves round
    // upward: 640 gives (640 + 128) >> 8 = 3 and -640 gives (-640 + 128) >> 8 = -2.
    return std::int32_t(value >> 8);
}

bool IsMarkedLine(std::uint8_t op)
{
    // Only lines and curves may be packed; dots, jumps and any other op keep a record of their
    // own.
    return op == geometry::STROKE_LINE || op == geometry::STROKE_CURVE;
}

// The records of one block and the packed record being filled, if any. The open packed
// record sits at the end of the block's records but is not counted until it is closed.
class BlockBuilder {
public:
    // The builder fills `records` from index 0; the caller keeps the count below the span's size
    // by ending each block early.
    BlockBuilder(std::span<MotionRecord> records)
        : m_records(records)
    {
    }

    int Count() const { return m_count; }
    // An open packed record is not included; ClosePacked must be called first for it to be
    // counted.
    std::span<const MotionRecord> Records() const { return m_records.first(std::size_t(m_count)); }

    void Append(const MotionRecord &record)
    {
        // The open packed record sits at index m_count, so it must be counted first or this record
        // would overwrite it.
        ClosePacked();
        m_records[std::size_t(m_count++)] = record;
    }

    void ClosePacked()
    {
        // Closing twice does nothing more: the second call finds no record open.
        if (!m_packedOpen)
            return;
        m_packedOpen = false;
        ++m_count;
    }

    // Adds the micro-steps of one short marked move to the open packed record, opening one
    // (lowering the stylus when it is up) when none is open.
    void Pack(std::int32_t deltas[4], bool &stylusDown)
    {
        if (!m_packedOpen) {
            Open(stylusDown ? MOTION_PACKED : std::uint16_t(MOTION_PACKED | MOTION_LOWER));
            stylusDown = true;
        }
        // Each pass moves every non-zero axis one micro-step toward zero and fills one step slot;
        // deltas {3, -1, 0, 0} take three slots, with x stepping +1 in all three and y stepping -1
        // in the first only.
        while (deltas[0] || deltas[1] || deltas[2] || deltas[3]) {
            MotionRecord &record = m_records[std::size_t(m_count)];
            std::int32_t *fields[4] = {&record.x, &record.y, &record.z, &record.w};
            for (int axis = 0; axis < 4; ++axis) {
                std::int32_t &delta = deltas[axis];
                if (delta > 0) {
                    *fields[axis] = WithPackedStep(*fields[axis], m_step, 1);
                    --delta;
                } else if (delta < 0) {
                    *fields[axis] = WithPackedStep(*fields[axis], m_step, -1);
                    ++delta;
                }
            }
            // A record with all kPackedSteps slots filled is counted, and a new one opens only
            // while steps remain; it opens without MOTION_LOWER because the stylus is already
            // down.
            if (++m_step == kPackedSteps) {
                ClosePacked();
                if (deltas[0] || deltas[1] || deltas[2] || deltas[3])
                    Open(MOTION_PACKED);
            }
        }
    }

private:
    void Open(std::uint16_t code)
    {
        // The axis fields start at 0 and gain one step per slot through WithPackedStep.
        m_records[std::size_t(m_count)] = {code, 0, 0, 0, 0};
        m_packedOpen = true;
        m_step = 0;
    }

    std::span<MotionRecord> m_records;
    int m_count = 0;
    bool m_packedOpen = false;
    int m_step = 0;
};

} // namespace

StrokeEncoder::StrokeEncoder(int blockSize)
    : m_nBlockSize(std::clamp(blockSize, 4, kMaxBlockSize))
{
}

int StrokeEncoder::SendStrokes(StrokeTransform &transform, bool noLeadShift, bool lastPart, bool quickLogo,
                               MotionBlockWriter &writer)
{
    // With no shape, the end of the list is reached at once and the sequence is closed by its end
    // records alone.
    static const std::vector<StrokeElement> kNoElements;
    const std::vector<StrokeElement> &elements = transform.shape ? transform.shape->elements : kNoElements;

    // The transform is advanced only when the strokes went out (or a write failed); an
    // interrupted call leaves it as it was given.
    StrokeTransform t = transform;
    // Every position is formed in 64 bits; one that a motion record cannot hold stops the
    // sending before the block that would carry it.
    bool beyondSteps = false;
    // Sets beyondSteps for a position outside int32 and gives 0 in its place; the callers test the
    // flag before they use the result.
    const auto steps = [&beyondSteps](std::int64_t value) {
        if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
            beyondSteps = true;
            return std::int32_t(0);
        }
        return std::int32_t(value);
    };
    // Before the first element the origin moves across the line by -baselineShift and, unless
    // noLeadShift, along it by half the pitch (pitch * mxx / 512). The end of the call adds
    // +baselineShift and the other half, so the shift cancels and the origin advances one pitch.
    if (t.pitch != 0 && t.mode != 'W' && t.mode != 'I') {
        const std::int64_t acrossX = 128 - std::int64_t(MulDiv(-t.baselineShift, t.mxy, 256));
        const std::int64_t acrossY = std::int64_t(MulDiv(-t.baselineShift, t.myy, 256)) + 128;
        if (noLeadShift) {
            t.originX = steps(t.originX + std::int64_t(Shift8(acrossX)));
            t.originY = steps(t.originY + std::int64_t(Shift8(acrossY)));
        } else {
            t.originX = steps(t.originX + std::int64_t(Shift8(acrossX + MulDiv(t.pitch, t.mxx, 512))));
            t.originY = steps(t.originY + std::int64_t(Shift8(acrossY + MulDiv(t.pitch, t.myx, 512))));
        }
    }

    std::int32_t lastX = 0, lastY = 0, lastZ = 0, lastW = 0;
    bool started = false;
    bool originMoved = false;
    std::uint8_t lastOp = 0;
    std::size_t next = 0;
    bool finished = false;
    SendResult sent = SEND_DONE;

    while (!finished) {
        // Each block starts from an empty builder, while the element index, last position and
        // started flag carry over.
        BlockBuilder block(m_records);
        // This is checked before every block, so an interruption between blocks returns before
        // more is written and leaves the caller's transform untouched.
        if (!writer.DeviceReady())
            return SEND_INTERRUPTED;
        const auto travelToOrigin = [&] {
            block.Append({MOTION_MOVE, t.originX, t.originY, t.z, t.w});
        };

        while (!finished) {
            const bool isEnd = next >= elements.size();
            const StrokeElement e = isEnd ? StrokeElement{} : elements[next];
            ++next;

            // The element is mapped by the matrix and scaled by 1/65536 in all, rounded: e.x = 3,
            // e.y = 0 and mxx = 65536 give MulDiv 768, then (128 + 768) >> 8 = 3.
            std::int32_t x = Shift8(128 + std::int64_t(MulDiv(e.x, t.mxx, 256)) - MulDiv(e.y, t.mxy, 256));
            std::int32_t y = Shift8(std::int64_t(MulDiv(e.y, t.myy, 256)) + 128 + MulDiv(e.x, t.myx, 256));
            std::int32_t wv = 0, zv = 0;
            // Deltas are taken from the last drawn element; z and w count back from that element's
            // offsets, because this element's offsets are formed later.
            std::int32_t deltas[4] = {x - lastX, y - lastY, -lastZ, -lastW};
            const bool still = !deltas[0] && !deltas[1] && !deltas[2] && !deltas[3];

            // The end of the list always closes the sequence, even where it adds no movement.
            bool drawn = isEnd;
            // An element is skipped when all its unmarked flags are set, or when it is not a dot,
            // adds no movement and lastOp is no longer 0; a dot or a first element is kept even
            // when it does not move.
            if (!isEnd && (e.flags & geometry::STROKE_FLAGS_UNMARKED) != geometry::STROKE_FLAGS_UNMARKED
                && !(e.op != geometry::STROKE_DOT && still && lastOp != 0)) {
                drawn = true;
                // In mode 'W' the W offset is formed from the element's x and y with the aux
                // factors, and Y stays at the origin's.
                if (t.mode == 'W') {
                    wv = Shift8(std::int64_t(MulDiv(e.x, t.auxFactorX, 256)) + MulDiv(e.y, t.auxFactor, 256));
                    y = 0;
                }
                // Outside mode 'Z' an origin-shift element is not drawn. It only moves the origin:
                // by its own e.x along the line in mode 'I' or when there is a pitch, and by its
                // placed position in mode 'V'.
                if (e.flags & geometry::STROKE_FLAG_ORIGIN_SHIFT) {
                    if (t.mode == 'Z') {
                        zv = -MulDiv(e.x, t.auxFactor, 65536);
                    } else if (t.mode == 'I') {
                        t.originX = steps(t.originX + std::int64_t(MulDiv(e.x, t.mxx, 65536)));
                        t.originY = steps(t.originY + std::int64_t(MulDiv(e.x, t.myx, 65536)));
                        if (t.pitch == 0)
                            t.w = steps(t.w - std::int64_t(MulDiv(e.x, t.auxFactor, 65536)));
                        travelToOrigin();
                        drawn = false;
                    } else {
                        if (t.mode == 'V') {
                            t.originX = steps(t.originX + std::int64_t(x));
                            t.originY = steps(t.originY + std::int64_t(y));
                        }
                        if (t.pitch != 0) {
                            t.originX = steps(t.originX + std::int64_t(MulDiv(e.x, t.mxx, 65536)));
                            t.originY = steps(t.originY + std::int64_t(MulDiv(e.x, t.myx, 65536)));
                            // Only the first shift with a pitch travels to the origin; later
                            // shifts just move it, and the next drawn record is placed from there.
                            if (!originMoved)
                                travelToOrigin();
                            originMoved = true;
                        }
                        drawn = false;
                    }
                }
            }

            if (drawn) {
                // The first drawn element is preceded by a travel to the origin, unless it is a
                // jump, which moves the head by itself.
                if (!started) {
                    if (e.op != geometry::STROKE_JUMP) {
                        travelToOrigin();
                        Trace(u"{%d, 0x%x, %4d, %4d, %4d, %4d},", block.Count() - 1, unsigned(MOTION_MOVE),
                              t.originX, t.originY, t.z, t.w);
                    }
                    started = true;
                }
                // The record is formed before the overflow test, so a position beyond 32 bits is
                // caught before its record is appended.
                const MotionRecord placed{0, steps(t.originX + std::int64_t(x)), steps(t.originY + std::int64_t(y)),
                                          steps(t.z + std::int64_t(zv)), steps(t.w + std::int64_t(wv))};
                if (beyondSteps)
                    break;
                if (isEnd) {
                    block.ClosePacked();
                    // Two end records close the sequence, or four when this is the last part.
                    for (int i = 0; i < (lastPart ? 4 : 2); ++i)
                        block.Append({MOTION_END, 0, 0, 0, 0});
                    finished = true;
                    break;
                }
                // A move is packed only when it is at most 3 micro-steps on every axis.
                const bool fits = std::abs(deltas[0]) <= 3 && std::abs(deltas[1]) <= 3 && std::abs(deltas[2]) <= 3
                                  && std::abs(deltas[3]) <= 3;
                if (e.op == geometry::STROKE_DOT) {
                    block.Append({MOTION_DOT, placed.x, placed.y, placed.z, placed.w});
                    m_stylusDown = true;
                } else if (e.op == geometry::STROKE_JUMP) {
                    // A jump raises the stylus only when it is down; m_stylusDown keeps that state
                    // for the next element and for the next call.
                    const std::uint16_t code = m_stylusDown ? std::uint16_t(MOTION_MOVE | MOTION_RAISE) : MOTION_MOVE;
                    block.Append({code, placed.x, placed.y, placed.z, placed.w});
                    m_stylusDown = false;
                } else if (IsMarkedLine(e.op) && fits && quickLogo) {
                    block.Pack(deltas, m_stylusDown);
                } else {
                    // Any other op is marked as a line, as the preview draws it.
                    const std::uint16_t code = m_stylusDown ? MOTION_MARK : std::uint16_t(MOTION_MARK | MOTION_LOWER);
                    block.Append({code, placed.x, placed.y, placed.z, placed.w});
                    m_stylusDown = true;
                }
                // The last values change only for drawn elements, so skipped and origin-shift
                // elements leave the reference point as it was.
                lastOp = e.op;
                lastX = x;
                lastY = y;
                lastZ = zv;
                lastW = wv;
            }

            // The block ends once Count reaches m_nBlockSize - 3, and the element just handled is
            // already in it.
            if (beyondSteps || block.Count() >= m_nBlockSize - 3) {
                // Resume at `next`; when that is the end of the list, this block ends it
                // without end records.
                finished = next == elements.size();
                break;
            }
        }
        if (beyondSteps) {
            Trace(u"Kavelmark: a stroke lies beyond the steps of a motion record\n");
            return SEND_INCOMPLETE;
        }

        // A packed record still open is counted here so it goes out with this block; the next
        // block opens its own.
        block.ClosePacked();
        const std::span<const MotionRecord> records = block.Records();
        // Each record is encoded into its own kMotionRecordSize slot of m_bytes, in order.
        for (std::size_t i = 0; i < records.size(); ++i)
            EncodeMotionRecord(records[i], std::span<std::uint8_t, kMotionRecordSize>(m_bytes.data() + i * kMotionRecordSize,
                                                                                      kMotionRecordSize));
        const MotionBlockWriter::Result result =
            writer.WriteBlock(std::span<const std::uint8_t>(m_bytes.data(), records.size() * kMotionRecordSize));
        // An interruption returns before the transform is updated. Any other result short of
        // Written marks the send incomplete, and only Failed stops the loop, so later blocks still
        // go out after a partial write.
        if (result == MotionBlockWriter::Result::Interrupted)
            return SEND_INTERRUPTED;
        if (result != MotionBlockWriter::Result::Written)
            sent = SEND_INCOMPLETE;
        if (result == MotionBlockWriter::Result::Failed)
            break;
    }

    // With a pitch, the origin moves the rest of the way along the line, or W does in modes 'W'
    // and 'I'. Every axis then moves by the last drawn offsets, so the next shape starts where
    // this one ended.
    if (t.pitch != 0) {
        if (t.mode == 'W' || t.mode == 'I') {
            t.w = steps(t.w + std::int64_t(MulDiv(t.pitch, t.auxFactor, 65536)));
        } else {
            t.originX = steps(t.originX + std::int64_t(Shift8(128 - std::int64_t(MulDiv(t.baselineShift, t.mxy, 256))
                                                              + MulDiv(t.pitch, t.mxx, 512))));
            t.originY = steps(t.originY + std::int64_t(Shift8(std::int64_t(MulDiv(t.pitch, t.myx, 512)) + 128
                                                              + MulDiv(t.baselineShift, t.myy, 256))));
        }
    }
    t.originX = steps(t.originX + std::int64_t(lastX));
    t.originY = steps(t.originY + std::int64_t(lastY));
    t.z = steps(t.z + std::int64_t(lastZ));
    t.w = steps(t.w + std::int64_t(lastW));
    // The next shape would start beyond the steps: this one is sent, the next one fails.
    if (!beyondSteps)
        transform = t;
    return beyondSteps ? SEND_INCOMPLETE : sent;
}

} // namespace machine
