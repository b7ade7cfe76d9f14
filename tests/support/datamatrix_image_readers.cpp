/*
 * Renders a module grid as an 8-bit grey picture and passes it to two independent decoders,
 * zxing-cpp and libdmtx, collecting what each decoded in one ImageReadings. ReadDotPicture first
 * snaps dot coordinates onto a module grid, then takes the same path through ReadModulePicture.
 */
#include "tests/support/datamatrix_image_readers.h"

#include <ZXing/ReadBarcode.h>
#include <dmtx.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

namespace testing_support {

namespace {

// Pixels per module side, and modules of white quiet zone on each side.
constexpr int kPixels = 4;
constexpr int kQuiet = 2;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> grey;
};

Picture draw(int rows, int columns, const std::function<bool(int, int)> &isDark)
{
    Picture p;
    // Example: 10 x 10 modules give (10 + 2 * 2) * 4 = 56 pixels per side. The picture is white
    // (255) except for dark modules drawn black (0), with row 0 at the top.
    p.width = (columns + 2 * kQuiet) * kPixels;
    p.height = (rows + 2 * kQuiet) * kPixels;
    p.grey.assign(static_cast<std::size_t>(p.width * p.height), 255);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (!isDark(row, column))
                continue;
            const int top = (kQuiet + row) * kPixels;
            const int left = (kQuiet + column) * kPixels;
            for (int y = top; y < top + kPixels; ++y)
                for (int x = left; x < left + kPixels; ++x)
                    p.grey[static_cast<std::size_t>(y * p.width + x)] = 0;
        }
    }
    return p;
}

void readWithZxing(const Picture &p, ImageReadings &readings)
{
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::DataMatrix);
    const ZXing::Result result =
        ZXing::ReadBarcode(ZXing::ImageView(p.grey.data(), p.width, p.height, ZXing::ImageFormat::Lum), hints);
    if (!result.isValid())
        return;
    const ZXing::ByteArray &bytes = result.bytes();
    readings.zxing.emplace(bytes.begin(), bytes.end());
    // Set only when zxing-cpp found a symbol; otherwise it stays false.
    readings.zxingMirrored = result.isMirrored();
}

// A generous time limit only guards against a search that never ends.
void readWithLibdmtx(Picture &p, ImageReadings &readings)
{
    // The picture is passed by non-const reference because dmtxImageCreate takes a non-const pixel
    // pointer. Each object created here is destroyed in reverse order on every path.
    DmtxImage *image = dmtxImageCreate(p.grey.data(), p.width, p.height, DmtxPack8bppK);
    DmtxDecode *decode = dmtxDecodeCreate(image, 1);
    DmtxTime timeout = dmtxTimeAdd(dmtxTimeNow(), 20000);
    if (DmtxRegion *region = dmtxRegionFindNext(decode, &timeout)) {
        if (DmtxMessage *message = dmtxDecodeMatrixRegion(decode, region, DmtxUndefined)) {
            // outputIdx is the length of the decoded message, so the text is taken by length
            // rather than up to a null.
            readings.libdmtx.emplace(reinterpret_cast<const char *>(message->output), message->outputIdx);
            dmtxMessageDestroy(&message);
        }
        dmtxRegionDestroy(&region);
    }
    dmtxDecodeDestroy(&decode);
    dmtxImageDestroy(&image);
}

} // namespace

ImageReadings ReadModulePicture(int rows, int columns, const std::function<bool(int row, int column)> &isDark)
{
    Picture picture = draw(rows, columns, isDark);
    ImageReadings readings;
    readWithZxing(picture, readings);
    readWithLibdmtx(picture, readings);
    return readings;
}

ImageReadings ReadDotPicture(const std::vector<std::pair<int, int>> &dots, int pitch)
{
    if (dots.empty() || pitch <= 0)
        return {};
    // The smallest x and the smallest y over all dots become the grid origin, even when they come
    // from different dots.
    int left = dots.front().first, top = dots.front().second;
    for (const auto &[x, y] : dots) {
        left = std::min(left, x);
        top = std::min(top, y);
    }
    std::set<std::pair<int, int>> dark;
    int rows = 0, columns = 0;
    for (const auto &[x, y] : dots) {
        // Adding half a pitch rounds to the nearest grid point. Example: with pitch 10, a dot 14
        // below the top gives (14 + 5) / 10 = 1 and one 16 below gives 2. Dots that round to the
        // same module collapse in the set.
        const int row = (y - top + pitch / 2) / pitch;
        const int column = (x - left + pitch / 2) / pitch;
        dark.insert({row, column});
        rows = std::max(rows, row + 1);
        columns = std::max(columns, column + 1);
    }
    return ReadModulePicture(rows, columns, [&](int row, int column) { return dark.contains({row, column}); });
}

} // namespace testing_support
