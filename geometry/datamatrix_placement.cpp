/*
 * Places the data and error-correction codewords of one symbol, bit by bit, in its mapping matrix
 * and returns the dark modules as a bitset. Placer keeps one state per module (unplaced, light or
 * dark) in a fixed array sized for the largest matrix. run sweeps diagonals from row 4, column 0.
 * It gives each codeword index in turn to a utah shape, or to one of the corner shapes where the
 * sweep reaches a fixed start point, and module sets each bit.
 */
#include "geometry/datamatrix_placement_p.h"

#include <array>

namespace geometry::datamatrix {
namespace {

// kUnplaced is 0, so the zero-initialised module array starts all unplaced; run skips any module a
// corner or an earlier utah already set.
enum : std::uint8_t { kUnplaced = 0, kLight = 1, kDark = 2 };

class Placer {
public:
    Placer(std::span<const std::uint8_t> codewords, int rows, int columns)
        : m_codewords(codewords), m_rows(rows), m_columns(columns)
    {
    }

    MappingMatrix run();

private:
    // Row-major over m_columns, the same index the returned bitset uses; row and column are not
    // range-checked here.
    std::uint8_t &at(int row, int column) { return m_modules[row * m_columns + column]; }

    // Sets the module of bit `bit` (1 = most significant) of codeword `index`; positions
    // outside the matrix wrap around to the opposite edge as the placement rules require.
    void module(int row, int column, int index, int bit);
    void utah(int row, int column, int index);
    void corner1(int index);
    void corner2(int index);
    void corner3(int index);
    void corner4(int index);

    std::span<const std::uint8_t> m_codewords;
    int m_rows;
    int m_columns;
    std::array<std::uint8_t, kMaxMappingModules> m_modules{};
};

void Placer::module(int row, int column, int index, int bit)
{
    // The row wrap comes first because its column shift can push the column negative; the column
    // wrap below then handles that. For example, 10 rows: row -1 becomes 9 and the column moves by
    // 4 - 14 % 8 = -2.
    if (row < 0) {
        row += m_rows;
        column += 4 - ((m_rows + 4) % 8);
    }
    if (column < 0) {
        column += m_columns;
        row += 4 - ((m_columns + 4) % 8);
    }
    // Indexes past the end of the span give light modules, so a short span still fills the whole
    // matrix.
    const bool one = static_cast<std::size_t>(index) < m_codewords.size()
                     && (m_codewords[index] >> (8 - bit)) & 1;
    at(row, column) = one ? kDark : kLight;
}

void Placer::utah(int row, int column, int index)
{
    module(row - 2, column - 2, index, 1);
    module(row - 2, column - 1, index, 2);
    module(row - 1, column - 2, index, 3);
    module(row - 1, column - 1, index, 4);
    module(row - 1, column, index, 5);
    module(row, column - 2, index, 6);
    module(row, column - 1, index, 7);
    module(row, column, index, 8);
}

void Placer::corner1(int index)
{
    module(m_rows - 1, 0, index, 1);
    module(m_rows - 1, 1, index, 2);
    module(m_rows - 1, 2, index, 3);
    module(0, m_columns - 2, index, 4);
    module(0, m_columns - 1, index, 5);
    module(1, m_columns - 1, index, 6);
    module(2, m_columns - 1, index, 7);
    module(3, m_columns - 1, index, 8);
}

void Placer::corner2(int index)
{
    module(m_rows - 3, 0, index, 1);
    module(m_rows - 2, 0, index, 2);
    module(m_rows - 1, 0, index, 3);
    module(0, m_columns - 4, index, 4);
    module(0, m_columns - 3, index, 5);
    module(0, m_columns - 2, index, 6);
    module(0, m_columns - 1, index, 7);
    module(1, m_columns - 1, index, 8);
}

void Placer::corner3(int index)
{
    module(m_rows - 3, 0, index, 1);
    module(m_rows - 2, 0, index, 2);
    module(m_rows - 1, 0, index, 3);
    module(0, m_columns - 2, index, 4);
    module(0, m_columns - 1, index, 5);
    module(1, m_columns - 1, index, 6);
    module(2, m_columns - 1, index, 7);
    module(3, m_columns - 1, index, 8);
}

void Placer::corner4(int index)
{
    module(m_rows - 1, 0, index, 1);
    module(m_rows - 1, m_columns - 1, index, 2);
    module(0, m_columns - 3, index, 3);
    module(0, m_columns - 2, index, 4);
    module(0, m_columns - 1, index, 5);
    module(1, m_columns - 3, index, 6);
    module(1, m_columns - 2, index, 7);
    module(1, m_columns - 1, index, 8);
}

MappingMatrix Placer::run()
{
    int index = 0;
    int row = 4;
    int column = 0;
    do {
        // Each corner test sees the sweep's start point once per pass; which ones fire depends on
        // the size (rows, and columns mod 4 or 8), and each takes the next codeword index.
        if (row == m_rows && column == 0)
            corner1(index++);
        if (row == m_rows - 2 && column == 0 && m_columns % 4 != 0)
            corner2(index++);
        if (row == m_rows - 2 && column == 0 && m_columns % 8 == 4)
            corner3(index++);
        if (row == m_rows + 4 && column == 2 && m_columns % 8 == 0)
            corner4(index++);
        // Sweep up and to the right...
        do {
            // The diagonal may start below or left of the matrix, so these bounds keep at() inside
            // it; utah parts that fall off the top or left are wrapped by module.
            if (row < m_rows && column >= 0 && at(row, column) == kUnplaced)
                utah(row, column, index++);
            row -= 2;
            column += 2;
        } while (row >= 0 && column < m_columns);
        // Moves from where the upward diagonal left the matrix to the start of the downward one.
        row += 1;
        column += 3;
        // ...then down and to the left.
        do {
            if (row >= 0 && column < m_columns && at(row, column) == kUnplaced)
                utah(row, column, index++);
            row += 2;
            column -= 2;
        } while (row < m_rows && column >= 0);
        row += 3;
        column += 1;
    } while (row < m_rows || column < m_columns);

    // A module count that is no multiple of 8 leaves the bottom-right 2 x 2 corner unfilled.
    if (at(m_rows - 1, m_columns - 1) == kUnplaced) {
        // Fixed checker: dark on the main diagonal of the 2 x 2 corner, light off it.
        at(m_rows - 1, m_columns - 1) = kDark;
        at(m_rows - 2, m_columns - 2) = kDark;
        at(m_rows - 1, m_columns - 2) = kLight;
        at(m_rows - 2, m_columns - 1) = kLight;
    }

    MappingMatrix dark;
    for (int i = 0; i < m_rows * m_columns; ++i)
        dark[i] = m_modules[i] == kDark;
    return dark;
}

} // namespace

// A fresh Placer per call, so no module state is shared between callers or threads.
MappingMatrix PlaceCodewords(std::span<const std::uint8_t> codewords, int rows, int columns)
{
    return Placer(codewords, rows, columns).run();
}

} // namespace geometry::datamatrix
