// A job's motion records replayed through the simulated controller draw what was sent.
#include "sim_host.h"

#include "machine/command_set.h"
#include "sim/descriptors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

using namespace sim;
using namespace sim_test;

// Encodes strokes as motion records the way a marking program does: a travel to each stroke's
// start (raising the stylus when it is down), marked moves to its other points (lowering the
// stylus for the first), a dot for a one-point stroke, and two end records. With packing,
// marked moves of at most 3 steps per axis become micro-steps in packed records.
class JobEncoder {
public:
    explicit JobEncoder(bool pack)
        : m_pack(pack)
    {
    }

    // Records and stylus state build up in members across calls, so each test makes a fresh
    // encoder for each job.
    std::vector<Bytes> encode(const std::vector<Stroke> &strokes)
    {
        for (const Stroke &stroke : strokes) {
            if (stroke.size() == 1) {
                closePacked();
                // A one-point stroke becomes a single dot record. The stylus then counts as down,
                // so the next travel uses the raising code.
                append(Record(0x40, stroke[0].x, stroke[0].y));
                m_down = true;
                m_last = stroke[0];
                continue;
            }
            closePacked();
            // The travel to a stroke's start uses 0x22 when the stylus is down and 0x02 otherwise.
            // After it the stylus is up.
            append(Record(m_down ? 0x22 : 0x02, stroke[0].x, stroke[0].y));
            m_down = false;
            m_last = stroke[0];
            // Each later point is a marked move relative to the point before it.
            for (std::size_t i = 1; i < stroke.size(); ++i)
                markTo(stroke[i]);
        }
        // Any open packed record is flushed before the two all-zero end records, so no micro-steps
        // are lost at the end.
        closePacked();
        append(Record(0, 0, 0));
        append(Record(0, 0, 0));
        // Records are grouped into blocks here, so each vector element becomes one bulk write.
        return blocks();
    }

private:
    void markTo(PlotPoint p)
    {
        // Deltas are taken from the last point sent. m_last is updated before the loop below,
        // which uses up dx and dy.
        int dx = p.x - m_last.x;
        int dy = p.y - m_last.y;
        m_last = p;
        // A plain move is used when packing is off or either axis moves more than 3. For example,
        // (53,50) to (100,50) has dx = 47 and goes plain, while (50,50) to (53,50) is packed.
        if (!m_pack || std::abs(dx) > 3 || std::abs(dy) > 3) {
            // Any open packed record is closed first, so records keep the order of the points.
            closePacked();
            // Code 1 marks with the stylus already down. Code 0x11 is the first marked move, which
            // lowers it.
            append(Record(m_down ? 1 : 0x11, p.x, p.y));
            m_down = true;
            return;
        }
        if (!m_packed) {
            // A new packed record gets the lowering variant 0x210 only when the stylus is still
            // up.
            openPacked(m_down ? 0x200 : 0x210);
            m_down = true;
        }
        // Each pass stores one micro-step per axis in 2 bits, so one 32-bit field holds 16
        // micro-steps. A move of (+3,-2) takes three passes: x gets 01,01,01 and y gets 11,11,00.
        while (dx || dy) {
            if (m_bit == 32)
                openPacked(0x200);
            putStep(m_packedX, dx);
            putStep(m_packedY, dy);
            m_bit += 2;
        }
    }

    // A positive delta writes 01 at m_bit and a negative delta writes 11. Either one moves the
    // delta one step toward zero. A zero delta leaves 00, so that axis stays still during the
    // other axis's step.
    void putStep(std::uint32_t &field, int &delta)
    {
        if (delta > 0) {
            field |= 1u << m_bit;
            --delta;
        } else if (delta < 0) {
            field |= 3u << m_bit;
            ++delta;
        }
    }

    void openPacked(std::uint16_t code)
    {
        // The current record is closed first, so two packed records never merge.
        closePacked();
        m_packed = true;
        m_packedCode = code;
        m_packedX = m_packedY = 0;
        m_bit = 0;
    }

    void closePacked()
    {
        // Closing when nothing is open does nothing, so callers may call this freely before any
        // record.
        if (!m_packed)
            return;
        m_packed = false;
        // The bit fields are passed on unchanged as signed values, because Record takes int32
        // arguments.
        append(Record(m_packedCode, std::int32_t(m_packedX), std::int32_t(m_packedY)));
    }

    void append(const Bytes &record) { m_records.push_back(record); }

    // Blocks of 47 records, each one write.
    std::vector<Bytes> blocks() const
    {
        std::vector<Bytes> out;
        for (std::size_t i = 0; i < m_records.size(); ++i) {
            // A new block starts at every 47th record. For example, 100 records give blocks of 47,
            // 47 and 6. Each block is 47 x 18 bytes when full.
            if (i % 47 == 0)
                out.emplace_back();
            out.back().insert(out.back().end(), m_records[i].begin(), m_records[i].end());
        }
        return out;
    }

    bool m_pack;
    // This tracks whether the stylus is down after the last record. It chooses between raising,
    // lowering and plain codes.
    bool m_down = false;
    PlotPoint m_last;
    bool m_packed = false;
    std::uint16_t m_packedCode = 0;
    std::uint32_t m_packedX = 0;
    std::uint32_t m_packedY = 0;
    // This is the next free bit in both packed fields. X and y always advance together by 2.
    int m_bit = 0;
    std::vector<Bytes> m_records;
};

class ReplayTest : public ::testing::Test {
protected:
    // Every test needs the configured device before it submits any bulk data.
    void SetUp() override { ASSERT_EQ(SetConfiguration(device, kConfigurationValue).status, UsbStatus::Success); }

    void send(const std::vector<Bytes> &writes)
    {
        for (const Bytes &write : writes)
            SubmitPiece(device, write, completions);
        // The test waits for the device to go idle before reading completions, so every submitted
        // write has finished.
        device.waitIdle();
        for (const TransferResult &result : completions.results())
            EXPECT_EQ(result.status, UsbStatus::Success);
        // Each write must complete exactly once, and with success.
        EXPECT_EQ(completions.results().size(), writes.size());
    }

    Norq3Device device;
    Completions completions;
};

std::vector<Stroke> SampleJob()
{
    Stroke spiral;
    // The spiral's radius grows by 6 per point while its angle grows by 0.2 radians. Coordinates
    // are rounded to integers around the centre (1000,-500).
    for (int i = 0; i < 300; ++i) {
        const double angle = i * 0.2;
        spiral.push_back({std::int32_t(std::lround(1000 + i * 6 * std::cos(angle))),
                          std::int32_t(std::lround(-500 + i * 6 * std::sin(angle)))});
    }
    return {
        {{0, 0}, {400, 0}, {400, 400}, {0, 400}, {0, 0}},
        {{700, -50}},
        {{-300, 20}, {-100, 220}, {-500, 220}, {-300, 20}},
        spiral,
        {{2000, 2000}},
    };
}

TEST_F(ReplayTest, PlotEqualsThePolylinesSent)
{
    const std::vector<Stroke> job = SampleJob();
    send(JobEncoder(false).encode(job));
    EXPECT_EQ(device.controller().plot().strokes, job);
    // The last stroke is the dot at (2000,2000), so the controller must end there.
    EXPECT_EQ(device.controller().position().x, 2000);
}

TEST_F(ReplayTest, OneLongWriteInPiecesOf4096DrawsTheSame)
{
    const std::vector<Stroke> job = SampleJob();
    Bytes stream;
    for (const Bytes &block : JobEncoder(false).encode(job))
        stream.insert(stream.end(), block.begin(), block.end());
    // The stream must be longer than one piece, so that records straddle piece boundaries.
    ASSERT_GT(stream.size(), 4096u);
    std::vector<Bytes> pieces;
    for (std::size_t at = 0; at < stream.size(); at += machine::kMaxTransferSize)
        pieces.emplace_back(stream.begin() + at, stream.begin() + std::min(stream.size(), at + machine::kMaxTransferSize));
    send(pieces);
    EXPECT_EQ(device.controller().plot().strokes, job);
}

TEST_F(ReplayTest, PackedMovesPassThroughEveryPointSent)
{
    Stroke small = {{0, 0}, {2, -1}, {3, 0}, {3, 3}, {1, 2}};
    // Twelve moves of (+3,-2) give 36 micro-steps in a row. That is more than one packed record's
    // 16, so continuation records are exercised.
    for (int i = 0; i < 12; ++i) // more than 16 micro-steps in a row
        small.push_back({small.back().x + 3, small.back().y - 2});
    const std::vector<Stroke> job = {small, {{50, 50}, {53, 50}, {100, 50}, {101, 51}}};
    send(JobEncoder(true).encode(job));

    bool packed = false;
    // The log must show at least one code with the 0x200 bit. Otherwise the test would pass
    // without any packing.
    for (const MotionRecord &record : device.recordLog())
        packed = packed || (record.code & 0x200);
    ASSERT_TRUE(packed);

    const std::vector<Stroke> plotted = device.controller().plot().strokes;
    ASSERT_EQ(plotted.size(), job.size());
    for (std::size_t s = 0; s < job.size(); ++s) {
        const Stroke &drawn = plotted[s];
        // Neighbouring drawn points of a packed stretch are one micro-step apart at most; the
        // points sent appear among them in order.
        std::size_t next = 0;
        // The points sent must appear in order as a subsequence of the drawn points. Extra
        // micro-step points may come between them.
        for (const PlotPoint &p : drawn) {
            if (next < job[s].size() && p == job[s][next])
                ++next;
        }
        EXPECT_EQ(next, job[s].size()) << "stroke " << s;
        EXPECT_EQ(drawn.back(), job[s].back());
    }
    // Every move in the first stroke is within 3 per axis, so all of it is packed and neighbouring
    // points differ by at most one step.
    for (std::size_t i = 1; i < plotted[0].size(); ++i) {
        EXPECT_LE(std::abs(plotted[0][i].x - plotted[0][i - 1].x), 1);
        EXPECT_LE(std::abs(plotted[0][i].y - plotted[0][i - 1].y), 1);
    }
}

} // namespace
