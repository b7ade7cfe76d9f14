/*
 * Tests the public Data Matrix encoder. It refuses bad input with messages from the loaded
 * language table, picks the smallest square that fits and writes that size back, and places
 * codewords, padding, error correction and the finder and clock patterns. It also checks that it
 * runs independently on two threads and that random texts round-trip in every scheme and size.
 * Symbols are read back by the test-support reader, not by the encoder's own code. The language
 * table is loaded once for the whole suite, before the fixture's dialog recorder is used in each
 * test.
 */
#include "geometry/datamatrix.h"

#include "datamatrix_test_texts.h"
#include "model/language.h"
#include "platform/format.h"
#include "tests/support/datamatrix_reader.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/scoped_language.h"
#include "tests/support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <latch>
#include <optional>
#include <thread>

namespace {

using geometry::DataMatrixSymbol;
using geometry::EncodeDataMatrix;
using geometry::IsDataMatrixModuleDark;
using testing_support::RecordingDialogs;

class DataMatrixSymbolTest : public ::testing::Test {
protected:
    // The shipped language texts, so that each message is checked against its arguments; the
    // table the suite found is put back after it.
    static void SetUpTestSuite()
    {
        // Loads the English table from the resources folder; a failed load stops the suite setup.
        s_language.emplace(QStringLiteral(KAVEL_RESOURCES_DIR), QStringLiteral("English"));
        ASSERT_TRUE(s_language->loaded());
    }
    static void TearDownTestSuite() { s_language.reset(); }

    // Builds the message a refusal should produce, so cases compare whole texts rather than ids
    // alone.
    template <typename... Args>
    static QString message(int id, const Args &...args)
    {
        const QString text = platform::Format(model::g_language.GetString(id), args...);
        // A '%' left after formatting means a placeholder received no argument.
        EXPECT_FALSE(text.contains(u'%')) << "text " << id << " does not take its arguments";
        return text;
    }

    // Records dialogs so a test can assert that the encoder showed none.
    RecordingDialogs m_dialogs;
    static inline std::optional<testing_support::ScopedLanguage> s_language;
};

TEST_F(DataMatrixSymbolTest, RefusesWhatItCannotEncodeWithItsMessage)
{
    struct Case {
        const char *name;
        int rows;
        int columns;
        QChar encoding;
        QString text;
        QString expected; // empty: refused without a message
    };
    // Capacities used here: 12x12 holds 5 data codewords, so six letters are reported as 6 against
    // 5. The largest square holds 62, so 63 'x' exceed every size.
    const Case cases[] = {
        {"unknown letter", 0, 0, u'X', "ABC", message(280, QChar(u'X'))},
        {"size not in the table", 28, 28, u'A', "ABC", message(281, 28, 28)},
        {"only one side given", 0, 10, u'A', "ABC", message(281, 0, 10)},
        {"too long for 12x12", 12, 12, u'A', "ABCDEF", message(282, 6, 5)},
        {"too long for every size", 0, 0, u'A', QString(63, u'x'), message(282, 63, 62)},
        {"character above 255 in ASCII", 0, 0, u'a', QString::fromUtf16(u"A\u0100"), message(285, QChar(0x100))},
        {"character above 255 in best", 0, 0, u'B', QString::fromUtf16(u"\u20AC"), message(285, QChar(0x20AC))},
        {"character above 255 in C40", 0, 0, u'C', QString::fromUtf16(u"\u0100"), message(285, QChar(0x100))},
        {"character above 255 in Text", 0, 0, u't', QString::fromUtf16(u"\u0100"), message(286, QChar(0x100))},
        {"character above 255 in EDIFACT", 0, 0, u'E', QString::fromUtf16(u"\u0100"), message(284, QChar(0x100))},
        {"empty text in ASCII", 0, 0, u'A', "", ""},
        {"empty text in best", 12, 12, u'B', "", ""},
    };
    for (const Case &c : cases) {
        m_dialogs.clear();
        int rows = c.rows;
        int columns = c.columns;
        geometry::DataMatrixMessage reason;
        // Starts at −1 so the test can tell a reason the encoder set to 0 (refused without a
        // message) from one it never touched.
        reason.textId = -1;
        EXPECT_FALSE(EncodeDataMatrix(columns, rows, c.encoding, c.text, &reason)) << c.name;
        // A textId of 0 must go with an empty expected message, and any other id with a non-empty
        // one.
        EXPECT_EQ(reason.textId == 0, c.expected.isEmpty()) << c.name;
        EXPECT_EQ(geometry::DataMatrixMessageText(reason), c.expected) << c.name;
        // The encoder itself shows nothing: its caller decides.
        EXPECT_TRUE(m_dialogs.messages().isEmpty()) << c.name;
        // A refusal must leave the caller's rows and columns as they were passed, including the 0
        // of an automatic size.
        EXPECT_EQ(rows, c.rows) << c.name;
        EXPECT_EQ(columns, c.columns) << c.name;
    }
}

TEST_F(DataMatrixSymbolTest, AutomaticSizeIsTheSmallestSquareAndIsWrittenBack)
{
    // Each 'x' takes one ASCII codeword, so n characters need n data codewords. For example, 3 fit
    // 10x10, but 4 exceed its 3 and move to 12x12.
    const std::pair<int, int> cases[] = {{1, 10}, {3, 10}, {4, 12}, {44, 26}, {45, 32}, {62, 32}};
    for (const auto &[codewords, expected] : cases) {
        int rows = 0;
        int columns = 0;
        // Rows and columns of 0 ask for the automatic size, which the encoder then writes back
        // into both.
        const QString text(codewords, u'x');
        const auto symbol = EncodeDataMatrix(columns, rows, u'A', text);
        ASSERT_TRUE(symbol) << codewords;
        EXPECT_EQ(rows, expected) << codewords;
        EXPECT_EQ(columns, expected) << codewords;
        EXPECT_EQ(symbol->Rows(), expected);
        EXPECT_EQ(geometry_test::ReadBack(*symbol), geometry_test::Bytes(text));
    }
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

TEST_F(DataMatrixSymbolTest, CodewordsAndPaddingReadBackFromTheModules)
{
    struct Case {
        QChar encoding;
        QString text;
        int size;
        std::vector<std::uint8_t> data;
    };
    const Case cases[] = {
        {u'A', "123456", 10, {142, 164, 186}},
        {u'C', "A", 10, {230, 254, 66}},
        {u'B', "ABCDEF", 12, {230, 89, 233, 109, 36}},
        {u'A', "A", 10, {66, 129, 70}},
    };
    for (const Case &c : cases) {
        int rows = 0;
        int columns = 0;
        const auto symbol = EncodeDataMatrix(columns, rows, c.encoding, c.text);
        ASSERT_TRUE(symbol);
        EXPECT_EQ(rows, c.size);
        // Reads the modules back independently of the encoder; the first dataCodewords values are
        // the data and padding, and the rest are error correction.
        const auto reading = testing_support::ReadDataMatrix(
            symbol->Rows(), symbol->Columns(), [&](int r, int k) { return IsDataMatrixModuleDark(*symbol, r, k); });
        EXPECT_EQ(reading.error, "");
        EXPECT_EQ(std::vector(reading.codewords.begin(), reading.codewords.begin() + reading.dataCodewords), c.data);
        EXPECT_EQ(reading.text, geometry_test::Bytes(c.text));
    }
    // The error correction of the standard's "123456" example.
    int rows = 10;
    int columns = 10;
    const auto symbol = EncodeDataMatrix(columns, rows, u'A', u"123456");
    const auto reading = testing_support::ReadDataMatrix(
        10, 10, [&](int r, int k) { return IsDataMatrixModuleDark(*symbol, r, k); });
    EXPECT_THAT(reading.codewords, ::testing::ElementsAre(142, 164, 186, 114, 25, 5, 88, 102));
}

TEST_F(DataMatrixSymbolTest, FinderAndClockPatternsOfEverySize)
{
    // Row 0 is the bottom row. The solid L runs along row 0 and column 0, and the top row and
    // right column alternate dark and light starting dark at index 0.
    for (const auto &[rows, columns] : geometry_test::kSizes) {
        int r = rows;
        int c = columns;
        const auto symbol = EncodeDataMatrix(c, r, u'B', u"Kv1");
        ASSERT_TRUE(symbol) << rows << "x" << columns;
        for (int k = 0; k < columns; ++k) {
            EXPECT_TRUE(IsDataMatrixModuleDark(*symbol, 0, k)) << rows << "x" << columns << " column " << k;
            EXPECT_EQ(IsDataMatrixModuleDark(*symbol, rows - 1, k), k % 2 == 0) << rows << "x" << columns;
        }
        for (int row = 0; row < rows; ++row) {
            EXPECT_TRUE(IsDataMatrixModuleDark(*symbol, row, 0)) << rows << "x" << columns << " row " << row;
            EXPECT_EQ(IsDataMatrixModuleDark(*symbol, row, columns - 1), row % 2 == 0) << rows << "x" << columns;
        }
        // Coordinates outside the symbol read as light rather than failing.
        EXPECT_FALSE(IsDataMatrixModuleDark(*symbol, rows, 0));
        EXPECT_FALSE(IsDataMatrixModuleDark(*symbol, 0, -1));
        EXPECT_EQ(geometry_test::ReadBack(*symbol), "Kv1");
    }
}

TEST_F(DataMatrixSymbolTest, ThreadsEncodingAtTheSameTimeEachGetTheirOwnSymbol)
{
    const QString texts[] = {QStringLiteral("1HGCM82633A004352"), QStringLiteral("lot 4711, line 3")};
    std::string read[2];
    // Both symbols are encoded before either is read.
    std::latch encoded(2);
    const auto work = [&](int index) {
        int rows = 0;
        int columns = 0;
        const auto symbol = EncodeDataMatrix(columns, rows, u'B', texts[index]);
        // Each thread blocks here until the other has finished encoding too.
        encoded.arrive_and_wait();
        if (symbol)
            read[index] = geometry_test::ReadBack(*symbol);
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    EXPECT_EQ(read[0], geometry_test::Bytes(texts[0]));
    EXPECT_EQ(read[1], geometry_test::Bytes(texts[1]));
}

TEST_F(DataMatrixSymbolTest, EveryTextThatFitsReadsBackInEverySchemeAndSize)
{
    std::mt19937 random(1016);
    for (int round = 0; round < 150; ++round) {
        // Lengths start at 0, so empty texts are included; ASCII and best refuse those.
        const QString text = geometry_test::RandomText(random, std::uniform_int_distribution<int>(0, 50)(random));
        for (const char16_t scheme : geometry_test::kSchemes) {
            for (const auto &[sizeRows, sizeColumns] : geometry_test::kSizes) {
                m_dialogs.clear();
                int rows = sizeRows;
                int columns = sizeColumns;
                const auto symbol = EncodeDataMatrix(columns, rows, scheme, text);
                if (!symbol) {
                    // Too long for this size (or empty in ASCII and best): nothing else refuses.
                    EXPECT_TRUE(m_dialogs.messages().isEmpty() || m_dialogs.messages().first().contains(u"holds only"));
                    continue;
                }
                ASSERT_EQ(geometry_test::ReadBack(*symbol), geometry_test::Bytes(text))
                    << "scheme " << char(scheme) << " size " << rows << "x" << columns;
            }
        }
    }
}

} // namespace
