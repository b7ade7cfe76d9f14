/*
 * Draws a symbol as a grey picture, four pixels per module inside a two-module white quiet zone.
 * It returns what zxing-cpp decodes from it, or nothing when zxing-cpp finds no valid Data Matrix.
 */
#include "tests/support/datamatrix_zxing.h"

#include <ZXing/ReadBarcode.h>

#include <cstdint>
#include <vector>

namespace testing_support {

std::optional<std::string> ReadDataMatrixWithZxing(int rows, int columns,
                                                   const std::function<bool(int row, int column)> &isDark)
{
    constexpr int kPixels = 4;
    constexpr int kQuiet = 2;
    const int width = (columns + 2 * kQuiet) * kPixels;
    const int height = (rows + 2 * kQuiet) * kPixels;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(width * height), 255);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (!isDark(row, column))
                continue;
            // Flips the symbol vertically, since row 0 is its bottom. Example: with 10 rows, row 0
            // is drawn at pixel row (2 + 9) * 4 = 44, just above the bottom quiet zone.
            const int top = (kQuiet + rows - 1 - row) * kPixels;
            const int left = (kQuiet + column) * kPixels;
            for (int y = top; y < top + kPixels; ++y)
                for (int x = left; x < left + kPixels; ++x)
                    image[static_cast<std::size_t>(y * width + x)] = 0;
        }
    }
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::DataMatrix);
    // The picture holds only the symbol, axis-aligned in its quiet zone, so zxing-cpp is told to
    // read it as a pure image.
    hints.setIsPure(true);
    const ZXing::Result result =
        ZXing::ReadBarcode(ZXing::ImageView(image.data(), width, height, ZXing::ImageFormat::Lum), hints);
    if (!result.isValid())
        return std::nullopt;
    const ZXing::ByteArray &bytes = result.bytes();
    return std::string(bytes.begin(), bytes.end());
}

} // namespace testing_support
