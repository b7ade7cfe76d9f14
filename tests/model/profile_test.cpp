/*
 * Checks the INI-style profile helpers of model against a KAVELMARK.INI file in a temporary
 * folder. Each test writes the file, calls the Get or Write functions on its path and compares the
 * values or the file's bytes. Readers take a section, a key, a default and the path, and writers
 * return false when they fail. The cases pin down repeats, cuts at fixed lengths, sign handling in
 * 16 and 32 bits, and 16.16 fixed values written with three decimals.
 */
#include "model/profile.h"

#include "tests/support/temp_folder.h"

#include <QDir>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using testing_support::TempFolder;

class ProfileTest : public ::testing::Test {
protected:
    // Every test uses the same file name, so file() replaces what was there and written() reads
    // back what the last writer left.
    QString file(const QByteArray &bytes) { return m_dir.write("KAVELMARK.INI", bytes); }
    QByteArray written() const { return m_dir.read("KAVELMARK.INI"); }

    TempFolder m_dir;
};

TEST_F(ProfileTest, IntListRepeatsTheFirstValue)
{
    const QString path = file("[S]\r\nOne=3\r\nTwo=1,2\r\nGap=1,,3\r\nLead=,5\r\nWords=12x, -4,x\r\n"
                              "Empty=\r\n");
    struct Case {
        const char *key;
        std::vector<std::int32_t> expected;
    } cases[] = {
        {"One", {3, 3, 3, 3, 3}},
        {"Two", {1, 2, 1, 1, 1}},
        {"Gap", {1, 3, 1, 1, 1}},
        {"Lead", {5, 5, 5, 5, 5}},
        {"Words", {12, -4, 0, 12, 12}},
        {"Empty", {7, 7, 7, 7, 7}},
        {"Missing", {7, 7, 7, 7, 7}},
    };
    // Five values are asked for each key with default 7. Parsed numbers fill the first slots and
    // each slot left over repeats the first one, so "Two=1,2" gives 1,2,1,1,1. Empty fields are
    // skipped, letters after a number are dropped and a field of letters alone counts as 0
    // ("Words" gives 12,-4,0). An empty or missing key fills all five slots with the default.
    for (const Case &c : cases)
        EXPECT_EQ(model::GetProfileIntList("S", c.key, 5, 7, path), c.expected) << c.key;
    // Asking for zero values gives an empty list even though the key exists, and a missing file
    // gives the default in every slot.
    EXPECT_TRUE(model::GetProfileIntList("S", "One", 0, 7, path).empty());
    EXPECT_EQ(model::GetProfileIntList("S", "One", 5, 7, m_dir.filePath("missing.ini")),
              std::vector<std::int32_t>(5, 7));
}

TEST_F(ProfileTest, IntListIsReadFromItsFirstThousandCharacters)
{
    // The value is 997 zeros and then "1,23". Only its first 1000 characters are read, ending at
    // "1,2", so the numbers are 1 and 2 and the third slot repeats the 1.
    const QString path = file("[S]\nL=" + QByteArray(997, '0') + "1,23\n");
    EXPECT_EQ(model::GetProfileIntList("S", "L", 3, 0, path), std::vector<std::int32_t>({1, 2, 1}));
}

TEST_F(ProfileTest, WrittenIntListEndsWithACommaAndReadsBack)
{
    const QString path = file("");
    const std::array<std::int32_t, 3> values{1, 2, 3};
    ASSERT_TRUE(model::WriteProfileIntList("S", "L", values, path));
    // Every value is followed by a comma, the last one too, and a file that started empty gets
    // CRLF line ends.
    EXPECT_EQ(written(), "[S]\r\nL=1,2,3,\r\n");
    EXPECT_EQ(model::GetProfileIntList("S", "L", 3, 0, path), std::vector<std::int32_t>({1, 2, 3}));
}

TEST_F(ProfileTest, HexCodesKeepTheirSignThroughTheFile)
{
    const QString path = file("");
    ASSERT_TRUE(model::WriteProfileHex("S", "Pos", 0x101, path));
    ASSERT_TRUE(model::WriteProfileHex("S", "Neg", -0x101, path));
    // A negative value is written as its 32-bit two's complement in hex. It reads back as -257 in
    // 16 or 32 bits, and as an unsigned word only its low 16 bits remain, 0xFEFF.
    EXPECT_EQ(written(), "[S]\r\nPos=0x101\r\nNeg=0xfffffeff\r\n");
    EXPECT_EQ(model::GetProfileShort("S", "Pos", 0, path), 0x101);
    EXPECT_EQ(model::GetProfileShort("S", "Neg", 0, path), -257);
    EXPECT_EQ(model::GetProfileLong("S", "Neg", 0, path), -257);
    EXPECT_EQ(model::GetProfileWord("S", "Neg", 0, path), 0xFEFF);
}

TEST_F(ProfileTest, NumbersAreWrittenAsDecimalText)
{
    const QString path = file("");
    ASSERT_TRUE(model::WriteProfileLong("S", "Long", -2147483647 - 1, path));
    ASSERT_TRUE(model::WriteProfileShort("S", "Short", -32768, path));
    ASSERT_TRUE(model::WriteProfileWord("S", "Word", 65535, path));
    EXPECT_EQ(written(), "[S]\r\nLong=-2147483648\r\nShort=-32768\r\nWord=65535\r\n");
    EXPECT_EQ(model::GetProfileLong("S", "Long", 0, path), -2147483647 - 1);
    EXPECT_EQ(model::GetProfileShort("S", "Word", 0, path), -1);        // kept in 16 bits
    // -32768 read as an unsigned word gives 32768: the bits stay and the sign goes.
    EXPECT_EQ(model::GetProfileWord("S", "Short", 0, path), 32768);
    EXPECT_EQ(model::GetProfileShort("S", "Missing", -5, path), -5);
    EXPECT_EQ(model::GetProfileWord("S", "Missing", 65000, path), 65000);
}

TEST_F(ProfileTest, FixedValuesUseThreeDecimals)
{
    // The "Long" value is 29 zeros and then "2.5", so a reader that stops after 31 characters sees
    // a text ending in "2." and gets 2.0.
    const QString path = file("[S]\nFieldX=4.0\nLong=" + QByteArray(29, '0') + "2.5\n");
    // 4.0 becomes 4 * 65536, since a fixed value keeps 16 bits of fraction.
    EXPECT_EQ(model::GetProfileFixed("S", "FieldX", 0, path), 4 * 65536);
    EXPECT_EQ(model::GetProfileFixed("S", "Missing", -4 * 65536, path), -4 * 65536);
    EXPECT_EQ(model::GetProfileFixed("S", "Long", 0, path), 2 * 65536); // the first 31 characters
    ASSERT_TRUE(model::WriteProfileFixed("T", "A", 98304, path));
    ASSERT_TRUE(model::WriteProfileFixed("T", "B", -16384, path));
    // 98304 is 1.5 * 65536 and -16384 is -0.25 * 65536. The new section follows this file's own LF
    // line ends, not CRLF.
    EXPECT_TRUE(written().endsWith("[T]\nA=1.500\nB=-0.250\n"));
    EXPECT_EQ(model::GetProfileFixed("T", "B", 0, path), -16384);
}

// A 16.16 value other than -32768 is written so that the reader a start uses reads it back
// without refusal, as ProfileFixedAsWritten says, and that value is written again as it is.
TEST_F(ProfileTest, FixedValuesReadBackAsTheFileKeepsThem)
{
    const struct {
        const char16_t *typed;
        const char *written;
    } cases[] = {
        {u"-32767.9996", "-32767.999"}, {u"32767.99998", "32767.999"}, {u"20000.001", "20000.001"},
        {u"-8192.001", "-8192.001"},    {u"16383.999", "16383.999"},   {u"0.0625", "0.062"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.typed).toStdString());
        const QString path = file("[USB1]\n");
        const model::Fixed16 value = model::ParseFixed(c.typed);
        ASSERT_TRUE(model::WriteProfileFixed("USB1", "OffsetX", value, path));
        // The written text keeps three decimals and drops the rest without rounding, so
        // -32767.9996 becomes -32767.999 and 0.0625 becomes 0.062.
        EXPECT_TRUE(written().contains(QByteArray("OffsetX=") + c.written + "\n")) << written().constData();
        model::ProfileRangeReader reader(path);
        const model::Fixed16 read = reader.Fixed("USB1", "OffsetX", 0);
        EXPECT_FALSE(reader.Refused()) << reader.Message().toStdString();
        // What comes back is what the three-decimal text stands for, not the parsed value, and
        // passing it through ProfileFixedAsWritten again leaves it unchanged.
        EXPECT_EQ(read, model::ProfileFixedAsWritten(value));
        EXPECT_EQ(model::ProfileFixedAsWritten(read), read);
    }
}

TEST_F(ProfileTest, BitCodesAreDecodedToSixteenBitMasks)
{
    const QString path = file("[S]\nIn=0x101\nHigh=0x302\nOut=0x202\nInverted=0xfffffeff\n"
                              "Short=0xfeff\n");
    struct Case {
        const char *key;
        std::uint16_t expected;
    } cases[] = {
        {"In", 0x0001},       {"High", 0x0200},  {"Out", 0x0000},
        {"Inverted", 0xFFFE}, {"Short", 0xFFFE}, {"Missing", 0x0004},
    };
    for (const Case &c : cases)
        EXPECT_EQ(model::GetProfileBitCode("S", c.key, 0x104, path), c.expected) << c.key;
}

TEST_F(ProfileTest, TextIsCutAt1023Characters)
{
    const QString path = file("");
    const QString longText(1500, u'x');
    ASSERT_TRUE(model::WriteProfileText("S", "T", longText, path));
    // The stored text and a default are each cut to 1023 characters. The third check finds the
    // value through "s" and "t", so section and key names match in any letter case.
    EXPECT_EQ(model::GetProfileText("S", "T", {}, path), longText.left(1023));
    EXPECT_EQ(model::GetProfileText("S", "Missing", longText, path), longText.left(1023));
    EXPECT_EQ(model::GetProfileText("s", "t", {}, path).size(), 1023);
}

TEST_F(ProfileTest, ListSplitsAtEveryComma)
{
    const QString path = file("[S]\nABC=A,B,C\nEmpty=\nBlanks= A , B\nTrailing=USB1,\n");
    struct Case {
        const char *key;
        QStringList expected;
    } cases[] = {
        {"ABC", {"A", "B", "C"}},
        {"Empty", {""}},
        {"Blanks", {"A ", " B"}},
        {"Trailing", {"USB1", ""}},
        {"Missing", {"USB1"}},
    };
    // Every comma splits and spaces are kept. An empty value gives one empty entry, a trailing
    // comma gives an empty last entry, and a missing key splits its default the same way.
    for (const Case &c : cases)
        EXPECT_EQ(model::GetProfileList("S", c.key, 1000, "USB1", path), c.expected) << c.key;
    // The text is cut to the buffer size - 2, as the buffer keeps room for two terminators.
    EXPECT_EQ(model::GetProfileList("S", "ABC", 5, {}, path), QStringList({"A", "B"}));
    // Size 5 leaves "A,B" of "A,B,C". Size 1 leaves no text at all, which still splits into one
    // empty entry.
    EXPECT_EQ(model::GetProfileList("S", "ABC", 1, {}, path), QStringList({""}));
}

TEST_F(ProfileTest, FailedWritesAreReported)
{
    const QString folder = m_dir.filePath("folder.ini");
    // A folder with the profile's name cannot be written as a file, so the write fails and the
    // reason names that path.
    ASSERT_TRUE(QDir().mkpath(folder));
    QString reason;
    EXPECT_FALSE(model::WriteProfileLong("S", "K", 1, folder, &reason));
    EXPECT_TRUE(reason.contains(folder)) << reason.toStdString();
    // A text that holds a line break is refused before anything reaches the file, which keeps its
    // single line.
    EXPECT_FALSE(model::WriteProfileText("S", "K", "two\nlines", file("[S]\n")));
    EXPECT_EQ(written(), "[S]\n");
}

} // namespace
