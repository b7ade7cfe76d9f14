/*
 * Checks platform::EncodeTextFileLike, which writes text back in the encoding that
 * platform::DecodeTextFile finds in an original file's bytes. The first test decodes each
 * original, encodes the unchanged text and expects the same bytes, then replaces "x" with "ä" and
 * expects the new character in the original's encoding. The second test expects std::nullopt
 * whenever the result could not be encoded or would decode to different text.
 */
#include "platform/text_file_encoding.h"

#include "platform/text_codec.h"

#include <gtest/gtest.h>

namespace {

// Each kind of file re-encodes to its own bytes and takes new text in the same encoding.
TEST(EncodeTextFileLike, KeepsTheEncodingOfTheOriginal)
{
    // The name labels a failing case in the output; original is decoded and re-encoded, and edited
    // holds the bytes expected after the replacement.
    struct Case {
        const char *name;
        QByteArray original;
        QByteArray edited; // the original with "x" changed to "ä"
    } cases[] = {
        {"new file", "", ""},
        {"UTF-8", "x\xC3\xA9", "\xC3\xA4\xC3\xA9"},
        {"UTF-8 with BOM", "\xEF\xBB\xBFx", "\xEF\xBB\xBF\xC3\xA4"},
        {"Windows-1252", "x\xE9", "\xE4\xE9"},
        {"Windows-1252 after a UTF-8 BOM", "\xEF\xBB\xBFx\xE9", "\xEF\xBB\xBF\xE4\xE9"},
        {"UTF-16LE", QByteArray("\xFF\xFEx\0", 4), QByteArray("\xFF\xFE\xE4\0", 4)},
        {"UTF-16LE starting with U+FEFF", QByteArray("\xFF\xFE\xFF\xFEx\0", 6), QByteArray("\xFF\xFE\xFF\xFE\xE4\0", 6)},
        {"UTF-8 starting with U+FEFF", "\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBF\xEF\xBB\xBF\xC3\xA4"},
    };
    // Re-encoding the unchanged text must give the original bytes back, BOMs included, before the
    // edited text is checked.
    for (const Case &c : cases) {
        const QString text = platform::DecodeTextFile(c.original);
        EXPECT_EQ(platform::EncodeTextFileLike(text, c.original), c.original) << c.name;
        QString edited = text;
        edited.replace(u'x', u'ä');
        EXPECT_EQ(platform::EncodeTextFileLike(edited, c.original), c.edited) << c.name;
    }
}

TEST(EncodeTextFileLike, RefusesTextThatWouldNotReadBack)
{
    EXPECT_EQ(platform::EncodeTextFileLike(u"中\xE9", "x\xE9"), std::nullopt);   // not in Windows-1252
    // The stray byte E9 makes the whole result invalid as UTF-8, so it reads back as Windows-1252
    // and the text survives.
    EXPECT_EQ(platform::EncodeTextFileLike(u"Ã©x\xE9", "x\xE9"), QByteArray("\xC3\xA9x\xE9"));
    // On its own the pair C3 A9 is valid UTF-8 and would read back as "é", so the result is
    // refused.
    EXPECT_EQ(platform::EncodeTextFileLike(u"Ã©", "x\xE9"), std::nullopt);      // would read as UTF-8
    // A lone high surrogate has no encoding; the empty original stands for a new file.
    const char16_t lone[] = {0xD800, 0};
    EXPECT_EQ(platform::EncodeTextFileLike(lone, ""), std::nullopt);
}

} // namespace
