// libdmtx, an independent reader, decodes our symbols from rendered images.
#include "geometry/datamatrix.h"

#include "datamatrix_test_texts.h"
#include "tests/support/recording_dialogs.h"

#include <dmtx.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using geometry::DataMatrixSymbol;
using geometry::EncodeDataMatrix;

// Renders the symbol at a few pixels per module inside a quiet zone (pixel rows from the top)
// and decodes it. A generous time limit only guards against a search that never ends.
std::optional<std::string> decodeWithLibdmtx(const DataMatrixSymbol &symbol)
{
    constexpr int kPixels = 3;
    constexpr int kQuiet = 2;
    const int width = (symbol.Columns() + 2 * kQuiet) * kPixels;
    const int height = (symbol.Rows() + 2 * kQuiet) * kPixels;
    std::vector<unsigned char> image(static_cast<std::size_t>(width * height), 255);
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

    std::optional<std::string> text;
    DmtxImage *img = dmtxImageCreate(image.data(), width, height, DmtxPack8bppK);
    DmtxDecode *decode = dmtxDecodeCreate(img, 1);
    DmtxTime timeout = dmtxTimeAdd(dmtxTimeNow(), 20000);
    if (DmtxRegion *region = dmtxRegionFindNext(decode, &timeout)) {
        if (DmtxMessage *message = dmtxDecodeMatrixRegion(decode, region, DmtxUndefined)) {
            text.emplace(reinterpret_cast<const char *>(message->output), message->outputIdx);
            dmtxMessageDestroy(&message);
        }
        dmtxRegionDestroy(&region);
    }
    dmtxDecodeDestroy(&decode);
    dmtxImageDestroy(&img);
    return text;
}

class DataMatrixLibdmtxTest : public ::testing::Test {
protected:
    testing_support::RecordingDialogs m_dialogs;
};

// For every scheme and selectable size, symbols filled to the last codeword.
TEST_F(DataMatrixLibdmtxTest, DecodesFullSymbolsOfEverySchemeAndSize)
{
    for (const geometry_test::FullSymbol &full : geometry_test::FullSymbolsOfEverySchemeAndSize())
        EXPECT_EQ(decodeWithLibdmtx(full.symbol), geometry_test::Bytes(full.text))
            << "scheme " << char(full.scheme) << " size " << full.rows << "x" << full.columns;
}

// Random texts in every scheme, each in the automatic size and in one other size that holds it.
TEST_F(DataMatrixLibdmtxTest, DecodesRandomTextsOfEveryScheme)
{
    std::mt19937 random(2104);
    for (int round = 0; round < 40; ++round) {
        const QString text = geometry_test::RandomText(random, std::uniform_int_distribution<int>(1, 30)(random));
        for (const char16_t scheme : geometry_test::kSchemes) {
            int rows = 0;
            int columns = 0;
            const auto symbol = EncodeDataMatrix(columns, rows, scheme, text);
            if (!symbol)
                continue; // too long for 32x32 in this scheme
            EXPECT_EQ(decodeWithLibdmtx(*symbol), geometry_test::Bytes(text)) << "scheme " << char(scheme);

            const auto &[otherRows, otherColumns] =
                geometry_test::kSizes[std::uniform_int_distribution<std::size_t>(0, std::size(geometry_test::kSizes) - 1)(random)];
            rows = otherRows;
            columns = otherColumns;
            if (const auto other = EncodeDataMatrix(columns, rows, scheme, text)) {
                EXPECT_EQ(decodeWithLibdmtx(*other), geometry_test::Bytes(text))
                    << "scheme " << char(scheme) << " size " << rows << "x" << columns;
            }
        }
    }
}

} // namespace
