#pragma once

#include <functional>
#include <optional>
#include <string>

namespace testing_support {

// zxing-cpp's reading of a Data Matrix symbol of `rows` x `columns` modules given through
// `isDark(row, column)` (row 0 at the bottom), rendered at a few pixels per module inside a
// quiet zone as a scanner would see it printed: the decoded bytes, or nothing when zxing finds
// no symbol.
std::optional<std::string> ReadDataMatrixWithZxing(int rows, int columns,
                                                   const std::function<bool(int row, int column)> &isDark);

} // namespace testing_support
