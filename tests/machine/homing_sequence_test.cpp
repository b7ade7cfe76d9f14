/*
 * Checks how BuildHomingSequence turns the axis setup and the controller's present state into
 * motion records: moves, speed records per homing group and an end record. It also checks how
 * AtHome reads an axis's home input from the input bits. Axes named in homeFirst get their speed
 * in the first speed record and the others in a later one. In these tests, a blocked controller
 * leaves Y in place, and an encoder axis that is already homed goes to its target.
 */
#include "machine/homing_sequence.h"
#include "model/io_bit_code.h"

#include <gtest/gtest.h>

using namespace machine;

namespace {

HomingAxes xyMachine(const QString &homeFirst)
{
    HomingAxes axes;
    // X homes on input bit 0, as AtHome with inputs 0x01 shows; Z and W have a mask of 0 and so no
    // home input.
    axes.homeMask = {model::DecodeBitCode(0x101), model::DecodeBitCode(0x102), 0, 0};
    // Per-axis homing speeds, which the speed records copy.
    axes.steps = {2000, 1500, 0, 0};
    axes.homeFirst = homeFirst;
    return axes;
}

TEST(HomingSequence, SecondGroupWithoutHomeInputsLosesItsEmptySpeedRecord)
{
    HomingSituation now;
    now.state = STATE_INITIALISED;
    now.position = {500, 600, 7, 9};
    const auto records = BuildHomingSequence(xyMachine("XY"), now);
    // Z and W form the second group and have no home inputs, so no all-zero speed record is
    // emitted for them; they keep 7 and 9 in the first move.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0], (MotionRecord{MOTION_MOVE, 100, 100, 7, 9}));
    EXPECT_EQ(records[1], (MotionRecord{MOTION_SPEED, 2000, 1500, 0, 0}));
    EXPECT_EQ(records[2], (MotionRecord{MOTION_MOVE, 100, 100, 0, 0}));
    EXPECT_EQ(records[3], (MotionRecord{MOTION_END, 0, 0, 0, 0}));
}

TEST(HomingSequence, AnAxisOnItsSwitchBacksOffAndABlockedOneStays)
{
    HomingSituation now;
    now.state = STATE_INITIALISED | STATE_BLOCKED;
    now.inputs = 0x01; // X on its switch
    now.position = {500, 600, 0, 0};
    const auto records = BuildHomingSequence(xyMachine("X"), now);
    // X homes first from its switch; Y keeps its place in the first move and stays put in the
    // second because the controller is blocked.
    EXPECT_EQ(records[0], (MotionRecord{MOTION_MOVE, 600, 600, 0, 0}));
    // Only X, the first group, gets a speed here; Y's 1500 waits for the second speed record.
    EXPECT_EQ(records[1], (MotionRecord{MOTION_SPEED, 2000, 0, 0, 0}));
    // Y stays at 600 in the second move too, because the controller is blocked.
    EXPECT_EQ(records[2], (MotionRecord{MOTION_MOVE, 600, 600, 0, 0}));
    EXPECT_EQ(records[3], (MotionRecord{MOTION_SPEED, 0, 1500, 0, 0}));
    EXPECT_TRUE(AtHome(xyMachine("X"), 0, 0x01));
    // Axis 2 has a mask of 0, so no input pattern, not even 0xFF, counts as home.
    EXPECT_FALSE(AtHome(xyMachine("X"), 2, 0xFF)); // no home input
}

TEST(HomingSequence, HomeInputsOfTheThirdByteAreSeen)
{
    HomingAxes axes = xyMachine("XYZW");
    axes.homeMask[0] = model::DecodeBitCode(0x501); // input byte 2, bit 0: bit 16
    EXPECT_TRUE(AtHome(axes, 0, 0x10000));
    EXPECT_FALSE(AtHome(axes, 0, 0x1));
}

TEST(HomingSequence, AnEncoderAxisGoesToItsTargetOnceHomed)
{
    HomingAxes axes = xyMachine("XYZ");
    axes.encoder[2] = 1;
    axes.steps[2] = 400;
    axes.homeMask[2] = model::DecodeBitCode(0x104);
    HomingSituation now;
    now.state = STATE_INITIALISED;
    now.position = {0, 0, 50, 0};
    now.zTarget = 333;
    // Until it is homed, the encoder axis keeps its position of 50 in the first move, like any
    // other axis.
    EXPECT_EQ(BuildHomingSequence(axes, now)[0].z, 50); // not homed yet: home as usual
    now.homed = true;
    const auto records = BuildHomingSequence(axes, now);
    EXPECT_EQ(records[0].z, 333);
    // Once homed, Z gets no homing speed and is sent to zTarget 333 in both moves.
    EXPECT_EQ(records[1].z, 0);
    EXPECT_EQ(records[2].z, 333);
}

} // namespace
