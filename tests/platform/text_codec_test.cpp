#include "platform/text_codec.h"

#include <gtest/gtest.h>

namespace {

TEST(Windows1252, RoundTripsEveryAssignedByte)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = platform::DecodeWindows1252(all);
    EXPECT_EQ(text[0x80], QChar(0x20AC));
    EXPECT_EQ(text[0x9F], QChar(0x0178));
    EXPECT_EQ(text[0x81], QChar(0x0081));
    EXPECT_EQ(text[0xE4], QChar(u'ä'));
    EXPECT_EQ(platform::EncodeWindows1252(text), all);
}

TEST(Windows1252, UnmappableCharactersBecomeQuestionMarks)
{
    EXPECT_EQ(platform::EncodeWindows1252(u"a\u4E2D€"), QByteArray("a?\x80"));
}

TEST(DecodeTextFile, DetectsTheEncoding)
{
    EXPECT_EQ(platform::DecodeTextFile("\xEF\xBB\xBF" "caf\xC3\xA9"), u"café");
    EXPECT_EQ(platform::DecodeTextFile("caf\xC3\xA9"), u"café");
    EXPECT_EQ(platform::DecodeTextFile("caf\xE9"), u"café");
    EXPECT_EQ(platform::DecodeTextFile(QByteArray("\xFF\xFE" "c\0a\0f\0\xE9\0", 10)), u"café");
    EXPECT_EQ(platform::DecodeTextFile(""), u"");
}

// Only the file's own byte order mark is taken off: a U+FEFF after it is text, and a file that
// ends within a character shows it as U+FFFD.
TEST(DecodeTextFile, KeepsWhatFollowsTheByteOrderMark)
{
    EXPECT_EQ(platform::DecodeTextFile(QByteArray("\xFF\xFE\xFF\xFE" "a\0", 6)), u"\uFEFFa");
    EXPECT_EQ(platform::DecodeTextFile("\xEF\xBB\xBF\xEF\xBB\xBF" "a"), u"\uFEFFa");
    EXPECT_EQ(platform::DecodeTextFile(QByteArray("\xFF\xFE" "a\0\x05", 5)), u"a\uFFFD");
}

} // namespace
