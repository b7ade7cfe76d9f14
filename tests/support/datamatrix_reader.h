#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// What a reader finds in a Data Matrix ECC 200 symbol.
struct DataMatrixReading {
    std::vector<std::uint8_t> codewords; // data then error correction
    int dataCodewords = 0;
    std::string text;  // the decoded characters, one byte each
    std::string error; // empty when the symbol read cleanly
};

// Reads a symbol of `rows` x `columns` modules through `isDark(row, column)` (row 0 at the
// bottom) the way a scanner would, written apart from the encoder so that it can check it:
// the finder and clock patterns must be intact, every Reed-Solomon syndrome must be zero, the
// pad codewords must follow the randomising rule and the data must decode under the rules of
// ISO/IEC 16022 (ASCII, C40, Text and EDIFACT; anything else is reported as an error).
DataMatrixReading ReadDataMatrix(int rows, int columns, const std::function<bool(int row, int column)> &isDark);

} // namespace testing_support
