#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// What the two independent readers, zxing-cpp and libdmtx, find in a picture of a symbol.
struct ImageReadings {
    std::optional<std::string> zxing;  // the text zxing-cpp decoded, nothing when it found none
    bool zxingMirrored = false;        // zxing-cpp read it only as a mirror image
    std::optional<std::string> libdmtx; // the text libdmtx decoded, nothing when it found none
};

// Draws a picture of `rows` x `columns` modules, a few pixels each inside a quiet zone, dark
// where `isDark(row, column)` says so (row 0 is the picture's top row, column 0 its left one),
// and hands it to both readers. A symbol is read correctly when both give its text and zxing
// did not have to mirror it.
ImageReadings ReadModulePicture(int rows, int columns, const std::function<bool(int row, int column)> &isDark);

// The same for a symbol drawn as dots at picture points (x to the right, y downward) `pitch`
// apart, as a preview or a plot shows its modules: each dot darkens the module of the grid
// point nearest to it, the grid starting at the leftmost and topmost dots.
ImageReadings ReadDotPicture(const std::vector<std::pair<int, int>> &dots, int pitch);

} // namespace testing_support
