#pragma once

#include <array>

namespace geometry::datamatrix {

// One ECC 200 symbol size: its modules, its codewords (one interleaved block) and its data
// regions, each region framed by its own finder and clock pattern.
struct SymbolSize {
    int rows;
    int columns;
    int dataCodewords;
    int eccCodewords;
    int regionRows;
    int regionColumns;

    // The data area without the finder and clock modules of every region.
    constexpr int mappingRows() const { return rows - 2 * regionRows; }
    constexpr int mappingColumns() const { return columns - 2 * regionColumns; }
};

// The sizes an operator can choose. The first kAutoSizeCount (the squares from 10x10 to 32x32)
// are the candidates of the automatic size, smallest first.
inline constexpr std::array<SymbolSize, 16> kSelectableSizes{{
    {10, 10, 3, 5, 1, 1},
    {12, 12, 5, 7, 1, 1},
    {14, 14, 8, 10, 1, 1},
    {16, 16, 12, 12, 1, 1},
    {18, 18, 18, 14, 1, 1},
    {20, 20, 22, 18, 1, 1},
    {22, 22, 30, 20, 1, 1},
    {24, 24, 36, 24, 1, 1},
    {26, 26, 44, 28, 1, 1},
    {32, 32, 62, 36, 2, 2},
    {8, 18, 5, 7, 1, 1},
    {8, 32, 10, 11, 1, 2},
    {12, 26, 16, 14, 1, 1},
    {12, 36, 22, 18, 1, 2},
    {16, 36, 32, 24, 1, 2},
    {16, 48, 49, 28, 1, 2},
}};

inline constexpr int kAutoSizeCount = 10;
inline constexpr int kMaxDataCodewords = 62;
inline constexpr int kMaxEccCodewords = 36;
inline constexpr int kMaxMappingModules = 28 * 28;

// The selectable size of `rows` x `columns` modules, or nullptr.
constexpr const SymbolSize *FindSymbolSize(int rows, int columns)
{
    for (const SymbolSize &size : kSelectableSizes) {
        if (size.rows == rows && size.columns == columns)
            return &size;
    }
    return nullptr;
}

} // namespace geometry::datamatrix
