// zxing-cpp, a second independent reader, decodes our symbols from rendered images. Unlike
// libdmtx it also reads C40 and Text runs that hold no value ('A' in C40 is 230 254 66, which
// libdmtx reads as "N5").
#include "geometry/datamatrix.h"

#include "datamatrix_test_texts.h"
#include "tests/support/recording_dialogs.h"

#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using geometry::DataMatrixSymbol;
using geometry::EncodeDataMatrix;

// Renders the symbol at a few pixels per module inside a quiet zone (pixel rows from the top)
// and decodes it as a Data Matrix; nothing when zxing finds none.
std::optional<std::string> decodeWithZxing(const DataMatrixSymbol &symbol)
{
    constexpr int kPixels = 4;
    constexpr int kQuiet = 2;
    const int width = (symbol.Columns() + 2 * kQuiet) * kPixels;
    const int height = (symbol.Rows() + 2 * kQuiet) * kPixels;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(width * height), 255);
    for (int row = 0; row < symbol.Rows(); ++row) {
        for (int column = 0; column < symbol.Columns(); ++column) {
            if (!geometry::IsDataMatrixModuleDark(symbol, row, column))
                continue;
            const int top = (kQuiet + symbol.Rows() - 1 - row) * kPixels;
            const int left = (kQuiet + column) * kPixels;
            for (int y = top; y < top + kPixels; ++y)
                for (int x = left; x < left + kPixels; ++x)
                    image[static_cast<std::size_t>(y * width + x)] = 0;
        }
    }
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::DataMatrix);
    hints.setIsPure(true);
    const ZXing::Result result =
        ZXing::ReadBarcode(ZXing::ImageView(image.data(), width, height, ZXing::ImageFormat::Lum), hints);
    if (!result.isValid())
        return std::nullopt;
    const ZXing::ByteArray &bytes = result.bytes();
    return std::string(bytes.begin(), bytes.end());
}

class DataMatrixZxingTest : public ::testing::Test {
protected:
    testing_support::RecordingDialogs m_dialogs;
};

// C40 and Text runs of every length up to a full triplet, alone and between other characters,
// in every size that holds them: the runs whose ends need an unlatch or a switch to ASCII.
TEST_F(DataMatrixZxingTest, ReadsShortC40AndTextRunsInEverySize)
{
    const char *const texts[] = {"A", "AB", "ABC", "ABCD", "a", "ab", "abc", "A1", "1A", "AB!", "\xC1", "A\x01"};
    for (const char16_t scheme : {u'C', u'T'}) {
        for (const char *latin1 : texts) {
            const QString text = QString::fromLatin1(latin1);
            int held = 0;
            for (const auto &[sizeRows, sizeColumns] : geometry_test::kSizes) {
                int rows = sizeRows;
                int columns = sizeColumns;
                const auto symbol = EncodeDataMatrix(columns, rows, scheme, text);
                if (!symbol)
                    continue; // too long for the smallest sizes
                ++held;
                EXPECT_EQ(decodeWithZxing(*symbol), geometry_test::Bytes(text))
                    << "scheme " << char(scheme) << " text " << latin1 << " size " << sizeRows << "x" << sizeColumns;
            }
            EXPECT_GT(held, 0) << latin1;
        }
    }
}

// For every scheme and selectable size, symbols filled to the last codeword.
TEST_F(DataMatrixZxingTest, ReadsFullSymbolsOfEverySchemeAndSize)
{
    for (const geometry_test::FullSymbol &full : geometry_test::FullSymbolsOfEverySchemeAndSize())
        EXPECT_EQ(decodeWithZxing(full.symbol), geometry_test::Bytes(full.text))
            << "scheme " << char(full.scheme) << " size " << full.rows << "x" << full.columns;
}

// Random texts in every scheme, each in the automatic size.
TEST_F(DataMatrixZxingTest, ReadsRandomTextsOfEveryScheme)
{
    std::mt19937 random(4711);
    for (int round = 0; round < 40; ++round) {
        const QString text = geometry_test::RandomText(random, std::uniform_int_distribution<int>(1, 30)(random));
        for (const char16_t scheme : geometry_test::kSchemes) {
            int rows = 0;
            int columns = 0;
            if (const auto symbol = EncodeDataMatrix(columns, rows, scheme, text)) {
                EXPECT_EQ(decodeWithZxing(*symbol), geometry_test::Bytes(text)) << "scheme " << char(scheme);
            }
        }
    }
}

} // namespace
