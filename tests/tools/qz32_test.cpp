// Runs the real qz32 program the way the logo and font import commands start it.
#include "geometry/shape_cache.h"
#include "geometry/shape_file_writer.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using namespace geometry;

// Each test gets a fresh folder as its working folder; qz32 runs there, and the shape cache reads
// the results back. m_folder is declared before m_workingDirectory, so its path exists when that
// member is built. m_dialogs lets tests check that loading showed no message.
class Qz32Test : public ::testing::Test {
protected:
    // Runs qz32 with `arguments` in the working folder; returns its exit code.
    int run(const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(m_folder.path());
        process.setProgram(QStringLiteral(QZ32_PATH));
        process.setArguments(arguments);
        process.start();
        // There is no time limit, and an abnormal exit status catches a crash that an exit code
        // alone would hide.
        EXPECT_TRUE(process.waitForFinished(-1));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        return process.exitCode();
    }

    // qz.err in the working folder holds the reason a run failed.
    QByteArray errorText() const { return m_folder.read(QStringLiteral("qz.err")); }
    bool errorFileExists() const { return QFileInfo::exists(m_folder.filePath(QStringLiteral("qz.err"))); }

    testing_support::TempFolder m_folder;
    testing_support::ScopedWorkingDirectory m_workingDirectory{m_folder.path()};
    testing_support::RecordingDialogs m_dialogs;
    ShapeCache m_cache;
};

TEST_F(Qz32Test, PlotFileBecomesALogoTheLoaderReadsBack)
{
    // A stale qz.err must be gone after a successful run.
    m_folder.write("qz.err", "left from an earlier run");
    // The title is the name before the first dot, so Logo.v2.plt becomes the logo Logo.
    const QString input = m_folder.write("drawings/Logo.v2.plt", "PU0,0;PD100,0,100,100;");
    EXPECT_EQ(run({input}), 0);
    EXPECT_FALSE(errorFileExists());

    const auto logo = m_cache.Load(QStringLiteral("Logo"), SHAPE_KIND_LOGO);
    ASSERT_TRUE(logo);
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
    ASSERT_EQ(logo->entries.size(), 1u);
    const ShapeEntry &entry = logo->entries[0];
    // The entry's bounds span its points, from 0,0 to 100,100.
    EXPECT_EQ((std::array{entry.minX, entry.minY, entry.maxX, entry.maxY}),
              (std::array<std::int16_t, 4>{0, 0, 100, 100}));
    std::vector<std::tuple<char, int, int>> got;
    for (const StrokeElement &e : entry.elements)
        got.emplace_back(char(e.op), e.x, e.y);
    EXPECT_EQ(got, (std::vector<std::tuple<char, int, int>>{{'J', 0, 0}, {'N', 100, 0}, {'N', 100, 100}}));
}

TEST_F(Qz32Test, HersheyFontBecomesAStrokeFont)
{
    // This is the same Hershey text as in the reader's own test; its height of 210 and its two
    // glyphs must survive the trip through the program.
    const QString input = m_folder.write("Tiny.jhf", "12345  1JZ\n  714  9MWRFRT RRYQZR[SZRY\n");
    EXPECT_EQ(run({input}), 0);
    const auto font = m_cache.Load(QStringLiteral("Tiny"), SHAPE_KIND_FONT);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->FontHeight(), 210);
    EXPECT_EQ(font->entries.size(), 2u);
}

TEST_F(Qz32Test, ShapeFontsBecomeStrokeFonts)
{
    // The same glyph as source text and compiled: a corner, then a subshape of it moved up.
    const QByteArray source = "*0,4,Hand\n10,3,0,0\n*65,3,a\n020,014,0\n*66,6,b\n2,014,1,7,65,0\n";
    QByteArray compiled = QByteArray("Hand-made shapes 1.0\r\n\x1a") + QByteArray("\0\0\x42\0\x03\0", 6);
    compiled += QByteArray("\0\0\x09\0\x41\0\x05\0\x42\0\x08\0", 12);
    compiled += QByteArray("Hand\0\x0a\x03\0\0", 9) + QByteArray("a\0\x20\x14\0", 5)
        + QByteArray("b\0\x02\x14\x01\x07\x41\0", 8);
    // Both forms must give identical entries. Code 66 repeats code 65's two lines shifted up by
    // 100, and its advance is 200.
    for (const auto &[name, bytes] : {std::pair{"Hand.shp", source}, std::pair{"Compiled.shx", compiled}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run({m_folder.write(QString::fromLatin1(name), bytes)}), 0) << errorText().constData();
        const auto font = m_cache.Load(QString::fromLatin1(name).section(u'.', 0, 0), SHAPE_KIND_FONT);
        ASSERT_TRUE(font);
        EXPECT_EQ(font->FontHeight(), 1000);
        ASSERT_EQ(font->entries.size(), 2u);
        std::vector<std::tuple<int, char, int, int>> got;
        for (const ShapeEntry &entry : font->entries)
            for (const StrokeElement &e : entry.elements)
                got.emplace_back(entry.code, char(e.op), e.x, e.y);
        EXPECT_EQ(got, (std::vector<std::tuple<int, char, int, int>>{
                           {65, 'J', 0, 0}, {65, 'N', 200, 0}, {65, 'N', 200, 100},
                           {66, 'J', 0, 100}, {66, 'N', 200, 100}, {66, 'N', 200, 200}}));
        EXPECT_EQ(font->entries[1].advance, 200);
    }
}

TEST_F(Qz32Test, DxfDrawingBecomesALogo)
{
    // A square of 10 mm with its lower-left corner at the drawing's extents.
    const QByteArray square =
        "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n9\n$EXTMIN\n10\n5\n20\n5\n9\n$EXTMAX\n10\n15\n20\n15\n"
        "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
        "0\nLWPOLYLINE\n90\n4\n70\n1\n10\n5\n20\n5\n10\n15\n20\n5\n10\n15\n20\n15\n10\n5\n20\n15\n"
        "0\nENDSEC\n0\nEOF\n";
    // INSUNITS 4 marks millimetres, so the 10 mm side becomes 400 units and the lower-left corner
    // 5,5 becomes 0,0. The polyline is closed (70 = 1), so it ends with a line back to its start.
    EXPECT_EQ(run({m_folder.write("Square.dxf", square)}), 0) << errorText().constData();
    const auto logo = m_cache.Load(QStringLiteral("Square"), SHAPE_KIND_LOGO);
    ASSERT_TRUE(logo);
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
    ASSERT_EQ(logo->entries.size(), 1u);
    std::vector<std::tuple<char, int, int>> got;
    for (const StrokeElement &e : logo->entries[0].elements)
        got.emplace_back(char(e.op), e.x, e.y);
    EXPECT_EQ(got, (std::vector<std::tuple<char, int, int>>{
                       {'J', 0, 0}, {'N', 400, 0}, {'N', 400, 400}, {'N', 0, 400}, {'N', 0, 0}}));
}

TEST_F(Qz32Test, KilledConverterLeavesTheOldLogoOrTheNewOne)
{
    // 3000 small circles make a conversion long enough to interrupt partway. Both sources have the
    // title Big, so either one writes qz/Big.qzl.
    QByteArray circles = "0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < 3000; ++i)
        circles += "0\nCIRCLE\n10\n" + QByteArray::number(i % 100) + "\n20\n" + QByteArray::number(i / 100) + "\n40\n0.4\n";
    circles += "0\nENDSEC\n0\nEOF\n";
    const QString big = m_folder.write("source/Big.dxf", circles);
    const QString small = m_folder.write("Big.plt", "PD100,0,100,100;");

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(run({big}), 0);
    // At least 20 ms, so the sleeps below spread over a measurable span.
    const qint64 runMs = std::max<qint64>(clock.elapsed(), 20);
    const QByteArray newLogo = m_folder.read("qz/Big.qzl");
    EXPECT_EQ(run({small}), 0);
    const QByteArray oldLogo = m_folder.read("qz/Big.qzl");
    // After the small drawing the file holds the old logo. The two logos must differ for a kill to
    // be judged by them.
    ASSERT_NE(oldLogo, newLogo);

    // Kill the converter at points spread over a whole run, from before it starts reading to
    // after it has written.
    for (int i = 0; i <= 24; ++i) {
        SCOPED_TRACE(i);
        QProcess process;
        process.setWorkingDirectory(m_folder.path());
        process.setProgram(QStringLiteral(QZ32_PATH));
        process.setArguments({big});
        process.start();
        ASSERT_TRUE(process.waitForStarted(-1));
        // Sleeps i/20 of a full run. With runMs 200, i = 10 waits 100 ms and i = 24 waits 240 ms,
        // past the end of the run.
        QThread::usleep(static_cast<unsigned long>(runMs * 1000 * i / 20));
        process.kill();
        process.waitForFinished(-1);
        const QByteArray now = m_folder.read("qz/Big.qzl");
        // The qz file may never be left partly written: it must be whole, either old or new.
        EXPECT_TRUE(now == oldLogo || now == newLogo) << now.size();
        // Restores the old logo so the next kill can again tell whether the new one was written.
        if (now == newLogo) {
            EXPECT_EQ(run({small}), 0);
        }
    }
}

TEST_F(Qz32Test, OutputGoesToTheExistingQzFolderWhateverItsCase)
{
    // An existing upper-case QZ folder holding LOGO.QZL receives logo.plt's output in place of the
    // old file. No lower-case qz folder may be made.
    QDir(m_folder.path()).mkpath(QStringLiteral("QZ"));
    m_folder.write("QZ/LOGO.QZL", "old");
    EXPECT_EQ(run({m_folder.write("logo.plt", "PD1,1;")}), 0);
    EXPECT_FALSE(QFileInfo::exists(m_folder.filePath("qz")));
    EXPECT_NE(m_folder.read("QZ/LOGO.QZL"), QByteArray("old"));
    EXPECT_TRUE(m_cache.Load(QStringLiteral("logo"), SHAPE_KIND_LOGO));
}

TEST_F(Qz32Test, FailuresLeaveAReasonAndNoShapeFile)
{
    // The case files are written while the array is built, before any run. Gone.plt is never
    // written, and the two arguments name files that do not exist. Each run must exit non-zero and
    // leave its reason in qz.err; for a file's content that reason is prefixed with the file's
    // name.
    const struct {
        const char *what;
        QStringList arguments;
        const char *reason;
    } cases[] = {
        {"bad drawing", {m_folder.write("Bad.plt", "PD10,20,30;")}, "Bad.plt: HPGL at byte 11: odd number"},
        {"fill it cannot draw", {m_folder.write("Fill.plt", "PD10,20;RA5,5;")}, "Fill.plt: HPGL at byte 8: the instruction RA"},
        {"empty drawing", {m_folder.write("Empty.plt", "")}, "Empty.plt: the drawing holds no marked lines"},
        {"bad font", {m_folder.write("Bad.jhf", "garbage\n")}, "Bad.jhf: line 1: not a Hershey glyph line"},
        {"bad source font", {m_folder.write("Bad.shp", "*0,4,T\n10,3,0,0\n*65,2,a\n020\n")}, "Bad.shp: line 4: the file ends 1 bytes short"},
        {"glyph it cannot draw", {m_folder.write("Loop.shp", "*0,4,T\n10,3,0,0\n*65,3,a\n7,65,0\n")}, "Loop.shp: shape 65: subshapes nested deeper"},
        {"drawing with text", {m_folder.write("Text.dxf", "0\nSECTION\n2\nENTITIES\n0\nTEXT\n1\nHi\n0\nENDSEC\n0\nEOF\n")},
         "Text.dxf: DXF line 5: the entity TEXT cannot be converted"},
        {"bad compiled font", {m_folder.write("Bad.shx", "Hand-made shapes 1.0\r\n\x1a\x01")}, "Bad.shx: the file ends at byte"},
        {"missing file", {m_folder.filePath("Gone.plt")}, "Gone.plt does not exist"},
        {"unknown type", {m_folder.write("Note.txt", "PD1,1;")}, "unknown file type"},
        {"no title", {m_folder.write(".plt", "PD1,1;")}, "has no title"},
        {"not a shape file", {m_folder.write("Fake.qzl", "not a shape file at all")}, "is not a shape file"},
        {"no argument", {}, "usage: qz32"},
        {"two arguments", {"a.plt", "b.plt"}, "usage: qz32"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(run(c.arguments), 0);
        EXPECT_TRUE(errorText().contains(c.reason)) << errorText().constData();
    }
    // No failure of any kind may leave a file in the qz folder.
    const QStringList written = QDir(m_folder.filePath("qz")).entryList(QDir::Files);
    EXPECT_TRUE(written.isEmpty()) << qPrintable(written.join(u' '));
}

// A logo shape file the program could not draw is not installed, nor is a drawing whose blocks
// insert each other ten times over twelve levels: qz.err says why and the qz folder stays
// empty.
TEST_F(Qz32Test, LogosThatCannotBeDrawnAndUnboundedDrawingsLeaveAReason)
{
    // This is a valid one-entry logo that each case below damages. counted claims two entries, and
    // unknownOp writes Q into the first byte after the header and one record. empty keeps only the
    // header, with a count of 0.
    ShapeDesign design;
    design.entries.push_back({0, 0, 0, {{'J', 0, 5, 5}, {'N', 0, 9, 9}}});
    const QByteArray logo = SerializeShapeFile(design).bytes;
    QByteArray counted = logo;
    counted[ShapeFileHeader::kEntryCount] = 2;
    QByteArray unknownOp = logo;
    unknownOp[ShapeFileHeader::kSize + ShapeRecord::kSize] = 'Q';
    QByteArray empty = logo.left(ShapeFileHeader::kSize);
    empty[ShapeFileHeader::kEntryCount] = 0;

    // Each of the first eleven levels inserts the next level ten times, and the twelfth holds one
    // line, so the drawing holds 10 to the 11th lines in all.
    QByteArray blocks;
    for (int level = 0; level < 12; ++level) {
        blocks += "0\nBLOCK\n2\nB" + QByteArray::number(level) + "\n10\n0\n20\n0\n";
        for (int copy = 0; level < 11 && copy < 10; ++copy)
            blocks += "0\nINSERT\n2\nB" + QByteArray::number(level + 1) + "\n10\n0." + QByteArray::number(copy)
                + "\n20\n0\n";
        if (level == 11)
            blocks += "0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n";
        blocks += "0\nENDBLK\n";
    }
    const QByteArray nested = "0\nSECTION\n2\nBLOCKS\n" + blocks
        + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n2\nB0\n10\n0\n20\n0\n0\nENDSEC\n0\nEOF\n";

    const struct {
        const char *what;
        QString input;
        const char *reason;
    } cases[] = {
        {"entry the header counts missing", m_folder.write("Counted.qzl", counted), "entry 2 of the 2 it counts is damaged"},
        {"stroke it cannot draw", m_folder.write("Odd.qzl", unknownOp), "Unknown 'Q' command"},
        {"no outline", m_folder.write("Empty.qzl", empty), "Empty.qzl holds no outline"},
        {"blocks inserting each other", m_folder.write("Nested.dxf", nested), "Nested.dxf: DXF line"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(run({c.input}), 0);
        EXPECT_TRUE(errorText().contains(c.reason)) << errorText().constData();
    }
    // Read after the last case, this is the nested drawing's qz.err, which must give the stroke
    // count as the reason.
    EXPECT_TRUE(errorText().contains("too many strokes")) << errorText().constData();
    const QStringList written = QDir(m_folder.filePath("qz")).entryList(QDir::Files);
    EXPECT_TRUE(written.isEmpty()) << qPrintable(written.join(u' '));
}

// A drawing wrapped in blocks converts as it would unwrapped: the points it makes count once,
// however deep the block that holds them lies. One drawing holds 600 000 points in one block
// inserted once, the other 260 000 in a block four levels down; each becomes a logo of all its
// lines.
TEST_F(Qz32Test, DrawingsWrappedInBlocksConvertWhole)
{
    // "Tick" is a line of one millimetre; an array places it `columns` by `rows` times, 1.5 mm
    // apart along X and 0.25 mm along Y, from `y`.
    const QByteArray tick = "0\nBLOCK\n2\nTick\n10\n0\n20\n0\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n0\nENDBLK\n";
    // Each array inserts Tick columns times rows times.
    const auto array = [](const char *y, int columns, int rows) {
        return "0\nINSERT\n2\nTick\n10\n0\n20\n" + QByteArray(y) + "\n70\n" + QByteArray::number(columns)
            + "\n71\n" + QByteArray::number(rows) + "\n44\n1.5\n45\n0.25\n";
    };
    const auto block = [](const QByteArray &name, const QByteArray &entities) {
        return "0\nBLOCK\n2\n" + name + "\n10\n0\n20\n0\n" + entities + "0\nENDBLK\n";
    };
    const auto insert = [](const QByteArray &name) { return "0\nINSERT\n2\n" + name + "\n10\n0\n20\n0\n"; };
    const auto drawing = [](const QByteArray &blocks, const QByteArray &entities) {
        return "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n" + blocks
            + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
    };
    // Three arrays of 100 by 1000 give 300 000 lines, or 600 000 points, all in one block inserted
    // once.
    const QByteArray once =
        drawing(tick + block("Many", array("0", 100, 1000) + array("0.08", 100, 1000) + array("0.16", 100, 1000)),
                insert("Many"));
    // Two arrays of 250 by 260 give 130 000 lines, or 260 000 points, in B3. B0 reaches B3 through
    // B1 and B2.
    const QByteArray deep = drawing(tick + block("B3", array("0", 250, 260) + array("0.1", 250, 260))
                                        + block("B2", insert("B3")) + block("B1", insert("B2"))
                                        + block("B0", insert("B1")),
                                    insert("B0"));
    const struct {
        const char *name;
        QByteArray text;
        int lines;
    } cases[] = {
        {"Once", once, 300'000},
        {"Deep", deep, 130'000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        ASSERT_EQ(run({m_folder.write(name + QStringLiteral(".dxf"), c.text)}), 0) << errorText().constData();
        EXPECT_FALSE(errorFileExists());
        const auto logo = m_cache.Load(name, SHAPE_KIND_LOGO);
        ASSERT_TRUE(logo);
        ASSERT_EQ(logo->entries.size(), 1u);
        const auto &elements = logo->entries[0].elements;
        // Each line appears as one 'N' element, so the count must equal the lines in the drawing.
        EXPECT_EQ(std::count_if(elements.begin(), elements.end(), [](const StrokeElement &e) { return e.op == 'N'; }),
                  c.lines);
    }
}

TEST_F(Qz32Test, LogoShapeFileIsCopiedUnchanged)
{
    ShapeDesign design;
    design.entries.push_back({0, 0, 0, {{'J', 0, 5, 5}, {'N', 0, 9, 9}}});
    const SerializedShapeFile logo = SerializeShapeFile(design);
    ASSERT_TRUE(logo.error.isEmpty());
    // Bytes the loader does not read stay as they are.
    QByteArray bytes = logo.bytes;
    // The byte at offset 20 is changed, and the copy must keep it, so the file is copied byte for
    // byte rather than rebuilt from what was loaded.
    bytes[20] = 'x';

    const QString elsewhere = m_folder.write("import/Mark.qzl", bytes);
    EXPECT_EQ(run({elsewhere}), 0);
    EXPECT_EQ(m_folder.read("qz/Mark.qzl"), bytes);

    // Converting the file already in the qz folder leaves it intact.
    const QString inPlace = m_folder.filePath("qz/Mark.qzl");
    // Running on the file already in place must leave it intact even though its source and
    // destination are the same.
    EXPECT_EQ(run({inPlace}), 0);
    EXPECT_EQ(m_folder.read("qz/Mark.qzl"), bytes);
    EXPECT_FALSE(errorFileExists());
}

} // namespace
