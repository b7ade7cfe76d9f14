/*
 * Checks the base machine's do-nothing behaviour and the free helpers for station names and input
 * codes. CMachineBase answers each query with a fixed result, and as the assertions show it either
 * leaves the caller's values alone or zeroes them. The name helpers classify a station by its
 * prefix and choose a block size from its text. The input rules decide from a decoded bit code
 * whether an input reads as active: when its bit is set, or, for a code built from a negative
 * value, when its bit is clear.
 */
#include "machine/input_rules.h"
#include "machine/machine_base.h"
#include "machine/machine_norq3.h"
#include "model/io_bit_code.h"

#include <gtest/gtest.h>

using namespace machine;

namespace {

TEST(MachineBase, ThePlainMachineDoesNothingAndFailsOpen)
{
    CMachineBase m(nullptr, "");
    EXPECT_FALSE(m.Open());
    EXPECT_FALSE(m.IsOpen());
    EXPECT_EQ(m.GetState(nullptr), MACHINE_READY);
    EXPECT_FALSE(m.IsOk());
    // GetInputOutput succeeds yet leaves both values as they were, while GetPosition below fails
    // and zeroes all four.
    std::uint32_t inputs = 7, outputs = 9;
    EXPECT_TRUE(m.GetInputOutput(&inputs, &outputs));
    EXPECT_EQ(inputs, 7u);
    EXPECT_EQ(outputs, 9u);
    std::int32_t w = 1, x = 2, y = 3, z = 4;
    EXPECT_FALSE(m.GetPosition(&w, &x, &y, &z));
    EXPECT_EQ(w | x | y | z, 0);
    std::uint32_t version = 5, config = 6;
    std::uint16_t board = 7, unit = 8, faults = 9;
    // The call succeeds, but every version field comes back zero.
    EXPECT_TRUE(m.GetVersion(&version, &board, &config, &unit, &faults));
    EXPECT_EQ(version + board + config + unit + faults, 0u);
    EXPECT_EQ(m.Acquire(), 1);
    EXPECT_TRUE(m.IsPartPresent());
    EXPECT_TRUE(m.IsHeadEnabled());
    EXPECT_FALSE(m.Trigger(machine::StampTrigger()));
    EXPECT_TRUE(m.GetErrorText(2).isNull());
    EXPECT_FALSE(m.Close());
    // Close on a machine that never opened fails, but it still sets the stop flag.
    EXPECT_TRUE(m.m_bStop);
}

TEST(MachineBase, ResolveConfigCopiesTheConfiguredSection)
{
    CMachineBase m(nullptr, "USB1");
    m.m_strConfigXY = "Auto";
    // ResolveConfig fails here, yet the configured name is copied all the same.
    EXPECT_FALSE(m.ResolveConfig());
    EXPECT_EQ(m.m_strConfigName, "Auto");
}

TEST(MachineNames, ControllersByPrefixAndBlockSizeBySubstring)
{
    EXPECT_TRUE(IsControllerName("USB1"));
    EXPECT_TRUE(IsControllerName("LPT2"));
    // Prefix matching is case-sensitive and the prefix must come first, so lower case or a leading
    // space is rejected; an empty name is no controller.
    EXPECT_FALSE(IsControllerName("usb1"));
    EXPECT_FALSE(IsControllerName(" USB2"));
    EXPECT_FALSE(IsControllerName(""));
    EXPECT_EQ(BlockSizeForName("USB1"), 50);
    EXPECT_EQ(BlockSizeForName("LPT1"), 200);
    // A name containing LPT anywhere, not only at the start, gets the LPT block size.
    EXPECT_EQ(BlockSizeForName("XLPT2"), 200);
}

TEST(MachineNames, TheOpenRecordCarriesTheNameAndInterrupt)
{
    CMachineNorq3 m(nullptr, "USB2", -3);
    EXPECT_EQ(MachineName(m.OpenRecordValue()), "USB2");
    // An interrupt of -3 is stored as its 32-bit unsigned form, 0xFFFFFFFD.
    EXPECT_EQ(m.OpenRecordValue().interrupt, 0xFFFFFFFDu);
    EXPECT_EQ(m.BlockSize(), 50);
    CMachineNorq3 longName(nullptr, "USB-a-very-long-station-name", 0);
    // The record keeps only the first 15 characters of the name.
    EXPECT_EQ(MachineName(longName.OpenRecordValue()), "USB-a-very-long");
}

TEST(InputRules, ActiveHighAndActiveLowInputs)
{
    const std::uint32_t high = model::DecodeBitCode(0x102);  // input 2 of byte 0
    const std::uint32_t low = model::DecodeBitCode(-0x102);
    EXPECT_TRUE(IsInputActive(high, 0x02));
    EXPECT_FALSE(IsInputActive(high, 0x01));
    EXPECT_TRUE(IsInputActive(low, 0x01));
    EXPECT_FALSE(IsInputActive(low, 0x02));
    // InputBits gives the bit mask of the input even for an active-low code.
    EXPECT_EQ(InputBits(low), 0x02u);
    // A zero code means no input is assigned, and it is never active whatever bits are set.
    EXPECT_FALSE(IsInputActive(0, 0xFFFFFF));
}

TEST(InputRules, BecameActiveOnlyOnAChangeToActive)
{
    const std::uint32_t estop = model::DecodeBitCode(0x104);
    // The arguments are the code, the previous inputs and the current inputs; only a change from
    // inactive to active counts.
    EXPECT_TRUE(BecameActive(estop, 0, 0x04));
    EXPECT_FALSE(BecameActive(estop, 0x04, 0x04)); // stays active: reported once
    EXPECT_FALSE(BecameActive(estop, 0x04, 0));
    EXPECT_FALSE(BecameActive(estop, 0x00, 0x01));
    EXPECT_FALSE(BecameActive(0, 0, 0xFFFFFF));
    const std::uint32_t low = model::DecodeBitCode(-0x104);
    // For an active-low code the rising edge is its bit going from set to clear.
    EXPECT_TRUE(BecameActive(low, 0x04, 0));
}

} // namespace
