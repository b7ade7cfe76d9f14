/*
 * Tests the helpers for choosing stations. MachineListText turns configured entries into a
 * comma-separated list of names. MachineChoice moves entries by index between an available list
 * and a selected list, keeping both lists in case-insensitive order.
 */
#include "machine/machine_list.h"

#include <gtest/gtest.h>

using namespace machine;

namespace {

TEST(MachineList, ListTextJoinsTheNamesBeforeAnyColon)
{
    const struct {
        QStringList entries;
        const char *text;
    } cases[] = {
        {{"USB1", "USB2"}, "USB1,USB2"},
        {{"USB1:Left head", "LPT1"}, "USB1,LPT1"},
        {{":odd", "a:b:c"}, ":odd,a"},
        {{"USB3:"}, "USB3"},
        {{}, ""},
        {{""}, ""},
    };
    // A colon at the very start is kept, so ":odd" stays whole, while "a:b:c" is cut at its first
    // colon; no entries, or one empty entry, give empty text.
    for (const auto &c : cases)
        EXPECT_EQ(MachineListText(c.entries), QString::fromLatin1(c.text)) << c.text;
}

TEST(MachineList, BothListsStaySortedAsEntriesMove)
{
    // Sorting ignores case, so "usb10" comes before "USB3" because '1' precedes '3'.
    MachineChoice choice({"USB3", "usb10", "LPT1"}, {"USB2", "Usb1"});
    EXPECT_EQ(choice.Available(), (QStringList{"LPT1", "usb10", "USB3"}));
    EXPECT_EQ(choice.Selected(), (QStringList{"Usb1", "USB2"}));
    EXPECT_EQ(choice.ListText(), "Usb1,USB2");

    // Index 2 of the available list is USB3, and it takes its sorted place in the selected list.
    EXPECT_TRUE(choice.Select(2));
    EXPECT_EQ(choice.Available(), (QStringList{"LPT1", "usb10"}));
    EXPECT_EQ(choice.Selected(), (QStringList{"Usb1", "USB2", "USB3"}));
    EXPECT_TRUE(choice.Deselect(0));
    EXPECT_EQ(choice.Available(), (QStringList{"LPT1", "Usb1", "usb10"}));
    EXPECT_EQ(choice.ListText(), "USB2,USB3");

    // Without a selection nothing moves.
    for (const int index : {-1, 3}) {
        EXPECT_FALSE(choice.Select(index));
        EXPECT_FALSE(choice.Deselect(index));
    }
    EXPECT_EQ(choice.Available().size(), 3);
    EXPECT_EQ(choice.Selected().size(), 2);

    // Deselecting index 0 until it fails empties the selected list, which gives empty text.
    while (choice.Deselect(0)) {
    }
    EXPECT_EQ(choice.ListText(), "");
}

} // namespace
