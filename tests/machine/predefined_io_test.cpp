/*
 * Checks how the dialog's ten predefined I/O edits map onto a machine's I/O slots, and how their
 * texts are shown, read back and reported when refused. The tests work on a plain CMachineBase and
 * on free functions, with no device behind them.
 */
#include "machine/predefined_io.h"

#include <gtest/gtest.h>

#include <set>

using namespace machine;

namespace {

TEST(PredefinedIo, TheTenEditsCoverTheAssignedSlots)
{
    CMachineBase m(nullptr, "USB1");
    std::int16_t value = 1;
    // Numbering the slots 1, 2, 3 and so on makes each shown value its slot's position plus one,
    // so the expected list reads as slot order: the tenth edit shows 6 and thus edits the sixth
    // slot.
    for (std::int16_t &slot : m.m_io)
        slot = value++;
    const PredefinedIo shown = PredefinedIoOf(m);
    EXPECT_EQ(shown, (PredefinedIo{1, 2, 3, 4, 5, 9, 10, 11, 12, 6}));

    // Storing writes each slot of the dialog and leaves the two without an edit alone.
    PredefinedIo changed{};
    for (std::size_t i = 0; i < changed.size(); ++i)
        changed[i] = std::int16_t(0x100 + int(i));
    // Edit i gets 0x100 + i, so 0x109 in IO_ENABLE means the tenth edit feeds it, and 0x108 in
    // IO_COMPLETE means the ninth edit does, whose slot had held 12.
    StorePredefinedIo(m, changed);
    EXPECT_EQ(m.m_io[IO_TRIGGER], 0x100);
    EXPECT_EQ(m.m_io[IO_ENABLE], 0x109);
    EXPECT_EQ(m.m_io[IO_COMPLETE], 0x108);
    EXPECT_EQ(m.m_io[6], 7);
    EXPECT_EQ(m.m_io[7], 8);
    EXPECT_EQ(PredefinedIoOf(m), changed);
}

TEST(PredefinedIo, ShownTextsReadBackAsTheSameNumbers)
{
    const struct {
        std::int16_t value;
        const char *text;
    } cases[] = {
        {0, "0x0"}, {0x101, "0x101"}, {-0x104, "-0x104"}, {0x7FFF, "0x7FFF"}, {-0x8000, "-0x8000"}, {0x2AB, "0x2AB"},
    };
    for (const auto &c : cases) {
        // Texts are uppercase hex with 0x, and the minus sign goes before the 0x.
        EXPECT_EQ(PredefinedIoText(c.value), QString::fromLatin1(c.text));
        // Each text must parse back to the value it was formatted from, so showing and reading
        // stay inverse across the whole 16-bit range.
        EXPECT_EQ(ParsePredefinedIo(QString::fromLatin1(c.text)), c.value) << c.text;
    }
}

TEST(PredefinedIo, ReadsWholeNumbersInRangeAndRefusesTheRest)
{
    const struct {
        const char *text;
        std::optional<std::int16_t> value;
    } cases[] = {
        {"", 0},
        {"   ", 0},
        {" 0x1ff ", 0x1FF},
        {"+0X10", 0x10},
        {"257", 257},
        {"-257", -257},
        {"32767", 32767},
        {"-32768", -32768},
        {"0x8000", std::nullopt}, // would come back as -0x8000
        {"40000", std::nullopt},
        {"-0x8001", std::nullopt},
        {"0x123456789", std::nullopt},
        {"0x", std::nullopt},
        {"0x1G", std::nullopt},
        {"1.5", std::nullopt},
        {"1:30", std::nullopt},
        {"Trigger", std::nullopt},
        {"0x101,0x102", std::nullopt},
        {"- 5", std::nullopt},
    };
    // The cases show that blanks around a number are trimmed, a blank text reads as 0, decimal and
    // either 0x or 0X are accepted, and anything outside -32768 to 32767 or with extra characters
    // gives nullopt.
    for (const auto &c : cases)
        EXPECT_EQ(ParsePredefinedIo(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(PredefinedIo, ErrorNamesTheFieldAndTheText)
{
    EXPECT_EQ(PredefinedIoError(kPredefinedIoFields[0], "0x1G"),
              "Trigger: \"0x1G\" is not an I/O number from -0x8000 to 0x7FFF.");
}

} // namespace
