// The records the stroke encoder writes for element lists worked out by hand.
#include "machine/stroke_encoder.h"
#include "recording_block_writer.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace machine;
using geometry::ShapeEntry;
using geometry::StrokeElement;
using geometry::StrokeTransform;
using machine_test::RecordingBlockWriter;
using MotionRecords = std::vector<MotionRecord>;

constexpr MotionRecord kMotionEnd{MOTION_END, 0, 0, 0, 0};

// One step per shape unit from the origin (1000, 2000).
class StrokeEncoderTest : public ::testing::Test {
protected:
    StrokeTransform Transform(std::vector<StrokeElement> elements)
    {
        m_shape.elements = std::move(elements);
        StrokeTransform t;
        t.mxx = t.myy = 65536;
        t.originX = 1000;
        t.originY = 2000;
        t.shape = &m_shape;
        return t;
    }

    MotionRecords Send(std::vector<StrokeElement> elements, bool quickLogo = true, bool lastPart = false)
    {
        StrokeTransform t = Transform(std::move(elements));
        EXPECT_EQ(m_encoder.SendStrokes(t, false, lastPart, quickLogo, m_writer), 0);
        return m_writer.Records();
    }

    ShapeEntry m_shape;
    StrokeEncoder m_encoder{50};
    RecordingBlockWriter m_writer;
};

TEST_F(StrokeEncoderTest, WorkedExamplePacksTwoShortLinesIntoOneRecord)
{
    // Stylus up, last point (0, 0): a line to (2, -1), then one of (1, 1) to (3, 0).
    const MotionRecords records = Send({{'N', 0, 2, -1}, {'N', 0, 3, 0}});
    EXPECT_EQ(records, (MotionRecords{{MOTION_MOVE, 1000, 2000, 0, 0}, {0x210, 0b010101, 0b010011, 0, 0}, kMotionEnd, kMotionEnd}));
    // The bytes as they go to the device: code, then x, y, z and w, little-endian.
    const std::vector<std::uint8_t> packed = {0x10, 0x02, 0x15, 0, 0, 0, 0x13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(m_writer.Bytes().size(), 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(m_writer.Bytes()[0].begin() + 18, m_writer.Bytes()[0].begin() + 36), packed);
    EXPECT_TRUE(m_encoder.StylusDown());
}

TEST_F(StrokeEncoderTest, ListThatStartsWithAJumpSendsNoTravelFirst)
{
    EXPECT_EQ(Send({{'J', 0, 5, 5}, {'N', 0, 15, 5}}),
              (MotionRecords{{MOTION_MOVE, 1005, 2005, 0, 0}, {MOTION_MARK | MOTION_LOWER, 1015, 2005, 0, 0}, kMotionEnd, kMotionEnd}));
}

TEST_F(StrokeEncoderTest, LineOfFourStepsIsNeverPacked)
{
    EXPECT_EQ(Send({{'N', 0, 4, 0}, {'N', 0, 8, 0}}),
              (MotionRecords{{MOTION_MOVE, 1000, 2000, 0, 0},
                       {MOTION_MARK | MOTION_LOWER, 1004, 2000, 0, 0},
                       {MOTION_MARK, 1008, 2000, 0, 0},
                       kMotionEnd,
                       kMotionEnd}));
}

TEST_F(StrokeEncoderTest, SixteenStepsFillARecordAndTheSeventeenthOpensAnother)
{
    std::vector<StrokeElement> elements;
    for (int x = 2; x <= 16; x += 2)
        elements.push_back({'N', 0, std::int16_t(x), 0});
    const MotionRecords full = Send(elements);
    EXPECT_EQ(full, (MotionRecords{{MOTION_MOVE, 1000, 2000, 0, 0}, {0x210, 0x55555555, 0, 0, 0}, kMotionEnd, kMotionEnd}));

    elements.push_back({'N', 0, 17, -1});
    StrokeEncoder encoder(50);
    RecordingBlockWriter writer;
    StrokeTransform t = Transform(elements);
    encoder.SendStrokes(t, false, false, true, writer);
    EXPECT_EQ(writer.Records(), (MotionRecords{{MOTION_MOVE, 1000, 2000, 0, 0},
                                         {0x210, 0x55555555, 0, 0, 0},
                                         {MOTION_PACKED, 1, 3, 0, 0},
                                         kMotionEnd,
                                         kMotionEnd}));
}

TEST_F(StrokeEncoderTest, WithoutQuickLogoNothingIsPacked)
{
    const MotionRecords records = Send({{'N', 0, 2, -1}, {'N', 0, 3, 0}}, false);
    EXPECT_EQ(records, (MotionRecords{{MOTION_MOVE, 1000, 2000, 0, 0},
                                {MOTION_MARK | MOTION_LOWER, 1002, 1999, 0, 0},
                                {MOTION_MARK, 1003, 2000, 0, 0},
                                kMotionEnd,
                                kMotionEnd}));
}

TEST_F(StrokeEncoderTest, ConstructionTravelNeverProducesRecords)
{
    EXPECT_EQ(Send({{'J', 0, 0, 0}, {'N', 7, 50, 50}, {'J', 15, 60, 60}, {'N', 0, 10, 0}}),
              (MotionRecords{{MOTION_MOVE, 1000, 2000, 0, 0}, {MOTION_MARK | MOTION_LOWER, 1010, 2000, 0, 0}, kMotionEnd, kMotionEnd}));
}

TEST_F(StrokeEncoderTest, DotsAndJumpsLowerAndRaiseTheStylus)
{
    EXPECT_EQ(Send({{'J', 0, 0, 0}, {'D', 0, 0, 1}, {'J', 0, 20, 0}, {'D', 0, 20, 1}}, true, true),
              (MotionRecords{{MOTION_MOVE, 1000, 2000, 0, 0},
                       {MOTION_DOT, 1000, 2001, 0, 0},
                       {MOTION_MOVE | MOTION_RAISE, 1020, 2000, 0, 0},
                       {MOTION_DOT, 1020, 2001, 0, 0},
                       kMotionEnd,
                       kMotionEnd,
                       kMotionEnd,
                       kMotionEnd}));
}

TEST_F(StrokeEncoderTest, EmptyListStillTravelsAndEnds)
{
    EXPECT_EQ(Send({}), (MotionRecords{{MOTION_MOVE, 1000, 2000, 0, 0}, kMotionEnd, kMotionEnd}));
}

TEST_F(StrokeEncoderTest, StylusStateCarriesOverToTheNextCall)
{
    Send({{'J', 0, 0, 0}, {'N', 0, 10, 0}});
    RecordingBlockWriter next;
    StrokeTransform t = Transform({{'N', 0, 10, 0}});
    m_encoder.SendStrokes(t, false, false, true, next);
    EXPECT_EQ(next.Records(), (MotionRecords{{MOTION_MOVE, 1000, 2000, 0, 0}, {MOTION_MARK, 1010, 2000, 0, 0}, kMotionEnd, kMotionEnd}));
}

// Block size 50: a block is written when it holds 47 records.
TEST_F(StrokeEncoderTest, BlocksAreWrittenAtFortySevenRecords)
{
    struct Case {
        int lines;                       // marked lines after the first jump, one record each
        std::vector<std::size_t> blocks; // records per block written
        bool endRecords;
    };
    for (const Case &c : {Case{45, {48}, true}, Case{46, {47}, false}, Case{47, {47, 3}, true}, Case{100, {47, 47, 9}, true}}) {
        SCOPED_TRACE(c.lines);
        std::vector<StrokeElement> elements{{'J', 0, 0, 0}};
        for (int i = 1; i <= c.lines; ++i)
            elements.push_back({'N', 0, std::int16_t(10 * i), 0});
        StrokeEncoder encoder(50);
        RecordingBlockWriter writer;
        StrokeTransform t = Transform(elements);
        EXPECT_EQ(encoder.SendStrokes(t, false, false, false, writer), 0);
        std::vector<std::size_t> sizes;
        for (const auto &block : writer.Blocks())
            sizes.push_back(block.size());
        EXPECT_EQ(sizes, c.blocks);
        EXPECT_EQ(writer.Records().back().code == MOTION_END, c.endRecords);
        // The transform ends at the last element.
        EXPECT_EQ(t.originX, 1000 + 10 * c.lines);
    }
}

TEST_F(StrokeEncoderTest, PackedRecordOpenAtABlockBoundaryGoesWithItsBlock)
{
    // 45 long lines make 46 records; then short lines fill one packed record (47: the
    // threshold) while the next is already open; that one is written with the block, and the
    // next block goes on with a new packed record.
    std::vector<StrokeElement> elements{{'J', 0, 0, 0}};
    for (int i = 1; i <= 45; ++i)
        elements.push_back({'N', 0, std::int16_t(10 * i), 0});
    for (int i = 1; i <= 7; ++i)
        elements.push_back({'N', 0, std::int16_t(450 + 3 * i), 0});
    StrokeEncoder encoder(50);
    RecordingBlockWriter writer;
    StrokeTransform t = Transform(elements);
    encoder.SendStrokes(t, false, false, true, writer);
    ASSERT_EQ(writer.Blocks().size(), 2u);
    EXPECT_EQ(writer.Blocks()[0].size(), 48u);
    EXPECT_EQ(writer.Blocks()[0][46], (MotionRecord{MOTION_PACKED, 0x55555555, 0, 0, 0}));
    EXPECT_EQ(writer.Blocks()[0][47], (MotionRecord{MOTION_PACKED, 0b0101, 0, 0, 0}));
    EXPECT_EQ(writer.Blocks()[1], (MotionRecords{{MOTION_PACKED, 0b010101, 0, 0, 0}, kMotionEnd, kMotionEnd}));
}

TEST_F(StrokeEncoderTest, FailuresLeaveOrAdvanceTheTransformAsTheirCauseSays)
{
    // A jump and 60 lines of 10 steps: two blocks.
    std::vector<StrokeElement> elements{{'J', 0, 0, 0}};
    for (int i = 1; i <= 60; ++i)
        elements.push_back({'N', 0, std::int16_t(10 * i), 0});
    struct Case {
        const char *name;
        bool ready;
        std::vector<MotionBlockWriter::Result> answers; // of the blocks in turn, then Written
        int result;
        std::size_t blocks; // written or tried
        std::int32_t originX;
    };
    using R = MotionBlockWriter::Result;
    const Case cases[] = {
        {"sent whole", true, {}, SEND_DONE, 2, 1600},
        {"no device", false, {}, SEND_INTERRUPTED, 0, 1000},
        {"interrupted in the second block", true, {R::Written, R::Interrupted}, SEND_INTERRUPTED, 2, 1000},
        {"failed: the sending stops", true, {R::Failed}, SEND_INCOMPLETE, 1, 1460},
        {"lost: the next block follows", true, {R::Lost}, SEND_INCOMPLETE, 2, 1600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingBlockWriter writer;
        writer.SetReady(c.ready);
        for (const R answer : c.answers)
            writer.QueueAnswer(answer);
        StrokeTransform t = Transform(elements);
        EXPECT_EQ(m_encoder.SendStrokes(t, false, false, true, writer), c.result);
        EXPECT_EQ(writer.Blocks().size(), c.blocks);
        EXPECT_EQ(t.originX, c.originX);
    }
}

// A shape placed at the edge of the 32-bit steps whose strokes reach beyond them: the blocks
// before the one that would carry such a position go out, that block and the rest do not, and
// the call reports the shape incomplete with the transform as it was. Within the steps, the
// last step is reached exactly.
TEST_F(StrokeEncoderTest, PositionsBeyondTheStepsOfARecordStopTheSending)
{
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    // 60 lines 10 steps long towards the edge: two blocks, the second one crossing it.
    std::vector<StrokeElement> elements{{'J', 0, 0, 0}};
    for (int i = 1; i <= 60; ++i)
        elements.push_back({'N', 0, std::int16_t(10 * i), std::int16_t(-10 * i)});
    StrokeTransform t = Transform(elements);
    t.originX = kMax - 500;
    t.originY = kMin + 500;
    RecordingBlockWriter writer;
    EXPECT_EQ(m_encoder.SendStrokes(t, false, false, true, writer), SEND_INCOMPLETE);
    ASSERT_EQ(writer.Blocks().size(), 1u);
    EXPECT_EQ(writer.Records().back(), (MotionRecord{MOTION_MARK, kMax - 500 + 460, kMin + 500 - 460, 0, 0}));
    EXPECT_EQ(t.originX, kMax - 500);
    EXPECT_EQ(t.originY, kMin + 500);

    StrokeTransform edge = Transform({{'J', 0, 0, 0}, {'N', 0, 500, -500}});
    edge.originX = kMax - 500;
    edge.originY = kMin + 500;
    RecordingBlockWriter reaches;
    EXPECT_EQ(m_encoder.SendStrokes(edge, false, false, true, reaches), SEND_DONE);
    EXPECT_EQ(reaches.Records()[1], (MotionRecord{MOTION_MARK | MOTION_LOWER, kMax, kMin, 0, 0}));
    EXPECT_EQ(edge.originX, kMax);
    EXPECT_EQ(edge.originY, kMin);
}

TEST_F(StrokeEncoderTest, FixedPitchShiftsByHalfThePitchAroundTheShape)
{
    // Pitch 40 units: 20 before the shape, 20 after it, besides its own end point.
    StrokeTransform t = Transform({{'J', 0, 0, 0}, {'N', 0, 10, 0}, {'J', 0, 12, 0}});
    t.pitch = 40;
    EXPECT_EQ(m_encoder.SendStrokes(t, false, false, true, m_writer), 0);
    EXPECT_EQ(m_writer.Records().front(), (MotionRecord{MOTION_MOVE, 1020, 2000, 0, 0}));
    EXPECT_EQ(t.originX, 1000 + 20 + 12 + 20);
    // Without the lead shift only the trailing half pitch is added.
    StrokeTransform u = Transform({{'J', 0, 0, 0}, {'N', 0, 10, 0}, {'J', 0, 12, 0}});
    u.pitch = 40;
    RecordingBlockWriter writer;
    m_encoder.SendStrokes(u, true, false, true, writer);
    EXPECT_EQ(u.originX, 1000 + 12 + 20);
}

} // namespace
