/*
 * Feeds ParseShapeFile byte arrays built with shape_bytes or made by SerializeShapeFile, and
 * checks the entries, elements and messages it returns for the font and logo kinds. A logo parse
 * clamps jumps into the entry's box and stops at an unknown op, while a font parse keeps the
 * elements as they are. A damaged header refuses the file; a damaged record keeps the entries read
 * before it, the last marked with more of -1. ShapeChecksum and the writer's header layout are
 * checked against values worked out by hand.
 */
#include "geometry/shape_file.h"
#include "geometry/shape_file_writer.h"
#include "platform/format.h"
#include "tests/geometry/shape_bytes.h"

#include <gtest/gtest.h>

namespace {

using namespace geometry;
using namespace shape_bytes;

// Flattens an entry's elements to (x, y) pairs so a whole point list can be compared in one
// expectation.
std::vector<std::pair<int, int>> points(const ShapeEntry &entry)
{
    std::vector<std::pair<int, int>> out;
    for (const StrokeElement &e : entry.elements)
        out.emplace_back(e.x, e.y);
    return out;
}

TEST(ShapeFileTest, LogoJumpIsClampedIntoTheEntrysBox)
{
    // The box runs from (0, 0) to (400, 300): the first jump, at (500, -20), and the last, at (-5,
    // 350), lie outside it on both axes, and the draw sits on the far corner.
    const QByteArray data = element('J', 500, -20) + element('N', 400, 300) + element('J', -5, 350)
                          + endElement();
    const QByteArray file = header(1, data.size()) + record(data.size(), {0, 0, 400, 300}) + data;

    const ShapeFileParse logo = ParseShapeFile(file, SHAPE_KIND_LOGO);
    ASSERT_TRUE(logo.file);
    EXPECT_TRUE(logo.messages.isEmpty());
    using P = std::vector<std::pair<int, int>>;
    // Each logo jump is clamped axis by axis: (500, -20) becomes (400, 0) and (-5, 350) becomes
    // (0, 300), while the draw, already inside, keeps its point.
    EXPECT_EQ(points(logo.file->entries[0]), (P{{400, 0}, {400, 300}, {0, 300}}));
    // The stored data holds the clamped point too (the font download sends it).
    EXPECT_EQ(logo.file->entries[0].data.mid(0, 6), element('J', 400, 0));

    // Fonts are taken as they are.
    const ShapeFileParse font = ParseShapeFile(file, SHAPE_KIND_FONT);
    ASSERT_TRUE(font.file);
    EXPECT_EQ(points(font.file->entries[0]), (P{{500, -20}, {400, 300}, {-5, 350}}));
}

TEST(ShapeFileTest, UnknownOpEndsALogoListWithAMessage)
{
    const QByteArray data = element('J', 0, 0) + element('N', 10, 0) + element('D', 10, 10)
                          + element('N', 0, 0) + endElement();
    const QByteArray file = header(1, data.size()) + record(data.size(), {0, 0, 10, 10}) + data;

    const ShapeFileParse logo = ParseShapeFile(file, SHAPE_KIND_LOGO);
    ASSERT_TRUE(logo.file);
    // The list ends after two elements, and byte 12, the op of the third 6-byte element, is
    // zeroed, so the stored data ends there too; the message gives element index 2 and the data
    // size of five elements, 30.
    EXPECT_EQ(logo.file->entries[0].elements.size(), 2u);
    EXPECT_EQ(logo.file->entries[0].data[12], '\0');
    EXPECT_EQ(logo.messages,
              QStringList{QStringLiteral("Unknown 'D' command in shape location 2 size 30 ")});

    const ShapeFileParse font = ParseShapeFile(file, SHAPE_KIND_FONT);
    ASSERT_TRUE(font.file);
    EXPECT_EQ(font.file->entries[0].elements.size(), 4u);
    EXPECT_TRUE(font.messages.isEmpty());
}

TEST(ShapeFileTest, BadSecondRecordKeepsTheFirstAsTheLast)
{
    const QByteArray data = element('J', 1, 2) + endElement();
    // The second record has code 'B' and a magic of 4321 rather than the default 1234, so the
    // parse stops with 293 after the first entry, which then becomes the last.
    const QByteArray file = header(2, 2 * data.size()) + record(data.size()) + data
                          + record(data.size(), {}, 'B', 4321) + data;
    const ShapeFileParse parse = ParseShapeFile(file, SHAPE_KIND_FONT);
    ASSERT_TRUE(parse.file);
    EXPECT_EQ(parse.messages, QStringList{QStringLiteral("293")});
    ASSERT_EQ(parse.file->entries.size(), 1u);
    EXPECT_EQ(parse.file->entries[0].more, -1);
    EXPECT_EQ(parse.file->entries[0].loaded, 1);
}

struct DamagedCase {
    const char *what;
    QByteArray bytes;
    QString message;      // empty: none
    int entries;          // -1: the file is refused
};

TEST(ShapeFileTest, DamagedFilesFailCleanly)
{
    const QByteArray data = element('J', 1, 2) + endElement();
    const QByteArray one = record(data.size()) + data;
    // Every record here carries 12 bytes of data, one element and the end element. Header faults
    // refuse the file, a zero or negative count gives an empty file with no message, and a record
    // fault keeps the entries before it, even when the record's size of 0xFFFFFFF0 points far
    // beyond the end.
    const DamagedCase cases[] = {
        {"empty file", QByteArray(), "291", -1},
        {"header cut short", header(0, 0).left(49), "291", -1},
        {"wrong magic", header(0, 0, 1235), "291", -1},
        {"wrong version", header(0, 0, 1234, 2), "292", -1},
        {"no entries", header(0, 0), "", 0},
        {"negative entry count", header(-3, 0) + one, "", 0},
        {"count beyond the records", header(3, 24) + one + one, "293", 2},
        {"record cut short", header(2, 24) + one + one.left(20), "293", 1},
        {"data size past the end", header(2, 24) + one + record(0xFFFFFFF0u) + data, "293", 1},
        {"data cut short", header(1, 12) + one.left(one.size() - 1), "293", 0},
    };
    for (const DamagedCase &c : cases) {
        SCOPED_TRACE(c.what);
        const ShapeFileParse parse = ParseShapeFile(c.bytes, SHAPE_KIND_LOGO);
        EXPECT_EQ(parse.messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        if (c.entries < 0) {
            EXPECT_FALSE(parse.file);
            continue;
        }
        ASSERT_TRUE(parse.file);
        EXPECT_EQ(int(parse.file->entries.size()), c.entries);
        // Whenever entries survive, the last of them closes the chain with more of -1.
        if (c.entries > 0) {
            EXPECT_EQ(parse.file->entries.back().more, -1);
        }
    }
}

TEST(ShapeFileTest, ElementWalkStopsAtTheEndOfTheData)
{
    // No end element, and a partial element at the end: only complete elements count.
    const QByteArray data = element('J', 1, 1) + element('N', 2, 2) + QByteArray("N\0\x05", 3);
    const QByteArray file = header(1, data.size()) + record(data.size(), {0, 0, 5, 5}) + data;
    const ShapeFileParse parse = ParseShapeFile(file, SHAPE_KIND_LOGO);
    ASSERT_TRUE(parse.file);
    // The three trailing bytes are half an element, so the walk counts two elements while the
    // entry's data keeps all 15 bytes.
    EXPECT_EQ(parse.file->entries[0].elements.size(), 2u);
    EXPECT_EQ(parse.file->entries[0].data.size(), data.size());
}

TEST(ShapeFileTest, ChecksumXorsWholeWordsOfEveryEntry)
{
    // The first entry's seven bytes give one whole little-endian word, 0x04030201, with the
    // seventh byte left out, and the second entry gives 0x40302010; the checksum XORs the two, and
    // a file with no entries XORs nothing and gives 0.
    const QByteArray first("\x01\x02\x03\x04\x05\x06\x07", 7);
    const QByteArray second("\x10\x20\x30\x40", 4);
    const QByteArray file = header(2, 11) + record(7) + first + record(4) + second;
    const ShapeFileParse parse = ParseShapeFile(file, SHAPE_KIND_FONT);
    ASSERT_TRUE(parse.file);
    EXPECT_EQ(ShapeChecksum(*parse.file), 0x04030201u ^ 0x40302010u);

    const ShapeFileParse empty = ParseShapeFile(header(0, 0), SHAPE_KIND_FONT);
    ASSERT_TRUE(empty.file);
    EXPECT_EQ(ShapeChecksum(*empty.file), 0u);
}

TEST(ShapeFileWriterTest, WrittenFileReadsBackWithBoxesAndTotals)
{
    ShapeDesign design;
    design.fontHeight = 210;
    design.entries.push_back({'A', 180, 320, {{'J', 0, 90, 210}, {'N', 0, 10, 0}, {'J', 0, 180, 0}}});
    design.entries.push_back({' ', 160, 320, {{'J', 0, 160, 0}}});
    const SerializedShapeFile written = SerializeShapeFile(design);
    ASSERT_TRUE(written.error.isEmpty());
    // Header: magic, version, font height, entry count and total data size at their offsets.
    EXPECT_EQ(written.bytes.left(6), QByteArray("\xd2\x04\x01\x00\xd2\x00", 6));
    EXPECT_EQ(written.bytes.mid(10, 6), QByteArray("\x02\x00\x24\x00\x00\x00", 6)); // 24 + 12

    const ShapeFileParse parse = ParseShapeFile(written.bytes, SHAPE_KIND_FONT);
    ASSERT_TRUE(parse.file);
    EXPECT_TRUE(parse.messages.isEmpty());
    EXPECT_EQ(parse.file->FontHeight(), 210);
    EXPECT_EQ(parse.file->TotalDataSize(), 36u);
    ASSERT_EQ(parse.file->entries.size(), 2u);
    const ShapeEntry &a = parse.file->entries[0];
    EXPECT_EQ(a.code, 'A');
    EXPECT_EQ(a.advance, 180);
    EXPECT_EQ(a.verticalAdvance, 320);
    // Three elements plus the end element, six bytes each, make 24 bytes; the space entry adds 12,
    // giving the total of 36.
    EXPECT_EQ(a.dataSize, 24u);
    // The box covers every element point, jumps included: x runs from 10 to 180 and y from 0 to
    // 210.
    EXPECT_EQ((std::array{a.minX, a.minY, a.maxX, a.maxY}), (std::array<std::int16_t, 4>{10, 0, 180, 210}));
    // The first entry says another follows; the last closes with -1.
    EXPECT_EQ(a.more, 1);
    EXPECT_EQ(points(a), (std::vector<std::pair<int, int>>{{90, 210}, {10, 0}, {180, 0}}));
    EXPECT_EQ(parse.file->entries[1].more, -1);
}

} // namespace
