/*
 * Reads a Data Matrix ECC 200 symbol independently of any encoder. ReadDataMatrix looks up the
 * size in kSizes, checks each region's solid and alternating edges while copying interior modules
 * into the mapping matrix, then uses PlacementMap to collect codewords bit by bit. It checks the
 * modules no codeword covers, verifies every Reed-Solomon syndrome with multiply, and hands the
 * data codewords to DataDecoder. The first failure stops the reading and is reported in `error`,
 * with whatever was gathered so far left in place.
 */
#include "tests/support/datamatrix_reader.h"

#include <array>

namespace testing_support {
namespace {

struct Size {
    // Symbol size in modules, data and error-correction codeword counts, and how many data regions
    // the symbol is split into vertically and horizontally.
    int rows, columns, data, ecc, regionRows, regionColumns;
};

// Ten square sizes and six rectangular ones; a size not listed is rejected as "no such size".
constexpr std::array<Size, 16> kSizes{{
    {10, 10, 3, 5, 1, 1},     {12, 12, 5, 7, 1, 1},     {14, 14, 8, 10, 1, 1},   {16, 16, 12, 12, 1, 1},
    {18, 18, 18, 14, 1, 1},   {20, 20, 22, 18, 1, 1},   {22, 22, 30, 20, 1, 1},  {24, 24, 36, 24, 1, 1},
    {26, 26, 44, 28, 1, 1},   {32, 32, 62, 36, 2, 2},   {8, 18, 5, 7, 1, 1},     {8, 32, 10, 11, 1, 2},
    {12, 26, 16, 14, 1, 1},   {12, 36, 22, 18, 1, 2},   {16, 36, 32, 24, 1, 2},  {16, 48, 49, 28, 1, 2},
}};

// GF(256) multiplication with the field polynomial 0x12D, bit by bit.
std::uint8_t multiply(std::uint8_t a, std::uint8_t b)
{
    // Shift and add: x runs through a times successive powers of 2, reduced by 0x12D whenever bit
    // 8 is set. Example: multiply(0x80, 2) shifts 0x80 to 0x100, which reduces to 0x2D.
    unsigned product = 0;
    unsigned x = a;
    for (unsigned y = b; y != 0; y >>= 1) {
        if (y & 1)
            product ^= x;
        x <<= 1;
        if (x & 0x100)
            x ^= 0x12D;
    }
    return static_cast<std::uint8_t>(product);
}

// For each codeword, the mapping-matrix positions of its eight bits (most significant first),
// found by walking the placement pattern.
class PlacementMap {
public:
    // m_used marks covered positions, so walk never places two codewords on one module. The whole
    // map is built in the constructor.
    PlacementMap(int rows, int columns) : m_rows(rows), m_columns(columns), m_used(rows * columns, false) { walk(); }

    const std::vector<std::array<int, 8>> &codewords() const { return m_codewords; }
    // Positions no codeword covers (the fixed corner of some sizes).
    std::vector<int> unused() const
    {
        std::vector<int> out;
        for (int i = 0; i < m_rows * m_columns; ++i)
            if (!m_used[i])
                out.push_back(i);
        return out;
    }

private:
    int position(int row, int column) const
    {
        // Positions off the top or left wrap to the opposite edge, with a shift that depends on
        // the size. Example: with 10 rows, row -1 becomes row 9 and its column moves by 4 - 14 % 8
        // = -2.
        if (row < 0) {
            row += m_rows;
            column += 4 - ((m_rows + 4) % 8);
        }
        if (column < 0) {
            column += m_columns;
            row += 4 - ((m_columns + 4) % 8);
        }
        return row * m_columns + column;
    }

    void add(const std::array<std::pair<int, int>, 8> &bits)
    {
        std::array<int, 8> positions{};
        for (int i = 0; i < 8; ++i) {
            positions[i] = position(bits[i].first, bits[i].second);
            // Marking here lets walk skip start points already taken by a corner codeword or an
            // earlier one.
            m_used[positions[i]] = true;
        }
        m_codewords.push_back(positions);
    }

    void walk()
    {
        // Sweeps diagonally up-right, then down-left, across the matrix, placing a codeword at
        // each free start point. The four corner shapes are placed when the walk reaches their
        // trigger points, which only some sizes hit.
        const int nr = m_rows;
        const int nc = m_columns;
        int row = 4;
        int column = 0;
        do {
            if (row == nr && column == 0)
                add({{{nr - 1, 0}, {nr - 1, 1}, {nr - 1, 2}, {0, nc - 2}, {0, nc - 1}, {1, nc - 1}, {2, nc - 1}, {3, nc - 1}}});
            if (row == nr - 2 && column == 0 && nc % 4 != 0)
                add({{{nr - 3, 0}, {nr - 2, 0}, {nr - 1, 0}, {0, nc - 4}, {0, nc - 3}, {0, nc - 2}, {0, nc - 1}, {1, nc - 1}}});
            if (row == nr - 2 && column == 0 && nc % 8 == 4)
                add({{{nr - 3, 0}, {nr - 2, 0}, {nr - 1, 0}, {0, nc - 2}, {0, nc - 1}, {1, nc - 1}, {2, nc - 1}, {3, nc - 1}}});
            if (row == nr + 4 && column == 2 && nc % 8 == 0)
                add({{{nr - 1, 0}, {nr - 1, nc - 1}, {0, nc - 3}, {0, nc - 2}, {0, nc - 1}, {1, nc - 3}, {1, nc - 2}, {1, nc - 1}}});
            for (; row >= 0 && column < nc; row -= 2, column += 2)
                if (row < nr && column >= 0 && !m_used[row * nc + column])
                    utah(row, column);
            // Steps from the end of one sweep to the start of the next one in the opposite
            // direction.
            row += 1;
            column += 3;
            for (; row < nr && column >= 0; row += 2, column -= 2)
                if (row >= 0 && column < nc && !m_used[row * nc + column])
                    utah(row, column);
            row += 3;
            column += 1;
        } while (row < nr || column < nc);
    }

    void utah(int r, int c)
    {
        // The usual codeword shape: its eighth, least significant bit at (r, c) and the rest above
        // and to its left. Negative coordinates wrap through position().
        add({{{r - 2, c - 2}, {r - 2, c - 1}, {r - 1, c - 2}, {r - 1, c - 1}, {r - 1, c}, {r, c - 2}, {r, c - 1}, {r, c}}});
    }

    int m_rows;
    int m_columns;
    std::vector<bool> m_used;
    std::vector<std::array<int, 8>> m_codewords;
};

// Decodes the data codewords into text; returns an error text or "".
class DataDecoder {
public:
    // Holds references, so `data` and `text` must outlive the decoder; run appends to `text`.
    DataDecoder(const std::vector<std::uint8_t> &data, std::string &text) : m_data(data), m_text(text) {}

    std::string run()
    {
        while (m_pos < m_data.size()) {
            // Dispatches on ASCII-mode codewords: 129 starts the padding, 230 and 239 latch to C40
            // and Text, 240 to EDIFACT, and 235 shifts the next character up by 128. Example: 177
            // is a digit pair, 177 - 130 = 47, giving "47"; 66 gives 'A'.
            const std::uint8_t cw = m_data[m_pos++];
            std::string error;
            if (cw == 129) {
                return checkPads(m_pos - 1);
            } else if (cw == 230 || cw == 239) {
                error = tripletRun(cw == 239);
            } else if (cw == 240) {
                error = edifactRun();
            } else if (cw == 235) {
                if (m_pos >= m_data.size())
                    return "upper shift at the end of the data";
                const std::uint8_t next = m_data[m_pos++];
                if (next == 0 || next > 128)
                    return "upper shift before codeword " + std::to_string(next);
                // next + 127 equals (next - 1) + 128, the shifted character.
                m_text.push_back(static_cast<char>(next + 127));
            } else if (cw >= 1 && cw <= 128) {
                m_text.push_back(static_cast<char>(cw - 1));
            } else if (cw >= 130 && cw <= 229) {
                m_text.push_back(static_cast<char>('0' + (cw - 130) / 10));
                m_text.push_back(static_cast<char>('0' + (cw - 130) % 10));
            } else {
                return "unexpected ASCII codeword " + std::to_string(cw);
            }
            if (!error.empty())
                return error;
        }
        // Running out of codewords without a pad is accepted.
        return {};
    }

private:
    std::string checkPads(std::size_t first)
    {
        for (std::size_t i = first + 1; i < m_data.size(); ++i) {
            // Positions are one-based. Example: position 2 gives 149 * 2 % 253 + 130 = 175, which
            // is kept; position 10 gives 1490 % 253 + 130 = 355, reduced to 101.
            const int position = static_cast<int>(i) + 1;
            int pad = (149 * position) % 253 + 130;
            if (pad > 254)
                pad -= 254;
            if (m_data[i] != pad)
                return "wrong pad codeword at " + std::to_string(i);
        }
        // Moves m_pos to the end so that run's loop stops.
        m_pos = m_data.size();
        return {};
    }

    // C40 (basic set: space, digits, upper case) or Text (lower case) values in pairs of
    // codewords until an unlatch, or until at most one codeword is left.
    std::string tripletRun(bool text)
    {
        int shift = 0;
        bool upper = false;
        const auto out = [&](int c) {
            m_text.push_back(static_cast<char>(upper ? c + 128 : c));
            upper = false;
            shift = 0;
        };
        while (m_data.size() - m_pos >= 2) {
            if (m_data[m_pos] == 254) {
                ++m_pos;
                return {};
            }
            // Each pair holds three base-40 values as 1600 * v1 + 40 * v2 + v3 + 1. Example:
            // codewords 19 and 111 give 4975, so values 3, 4 and 14, read in C40 as " 0A".
            const int packed = m_data[m_pos] * 256 + m_data[m_pos + 1];
            m_pos += 2;
            if (packed < 1 || packed > 64000)
                return "C40 pair out of range";
            const int values[3] = {(packed - 1) / 1600, (packed - 1) / 40 % 40, (packed - 1) % 40};
            for (const int v : values) {
                // shift persists across values and pairs until out() writes a character, so a
                // shift value may end one pair and apply to the first value of the next.
                if (shift == 0) {
                    if (v <= 2)
                        shift = v + 1;
                    else if (v == 3)
                        out(' ');
                    else if (v <= 13)
                        out('0' + v - 4);
                    else
                        out((text ? 'a' : 'A') + v - 14);
                } else if (shift == 1) {
                    out(v);
                } else if (shift == 2) {
                    if (v <= 14)
                        out('!' + v);
                    else if (v <= 21)
                        out(':' + v - 15);
                    else if (v <= 26)
                        out('[' + v - 22);
                    else if (v == 30) {
                        if (upper)
                            return "two upper shifts";
                        // Upper shift: the next character written gets 128 added, and out() then
                        // clears the flag.
                        upper = true;
                        shift = 0;
                    } else
                        return "unsupported shift 2 value " + std::to_string(v);
                } else {
                    if (v > 31)
                        return "shift 3 value out of range";
                    // In Text, 0 gives '`' and 1 to 26 give 'A' to 'Z'; other values give 96 + v
                    // in both sets.
                    if (!text)
                        out(96 + v);
                    else if (v == 0)
                        out('`');
                    else if (v <= 26)
                        out('A' + v - 1);
                    else
                        out(96 + v);
                }
            }
        }
        return {};
    }

    // Groups of three codewords holding four 6-bit values until the unlatch value 31, or
    // until fewer than three codewords are left.
    std::string edifactRun()
    {
        while (m_data.size() - m_pos >= 3) {
            // The three codewords form 24 bits, read from the top as four 6-bit values.
            const unsigned bits = m_data[m_pos] << 16 | m_data[m_pos + 1] << 8 | m_data[m_pos + 2];
            for (int i = 0; i < 4; ++i) {
                const unsigned v = (bits >> (18 - 6 * i)) & 0x3F;
                if (v == 31) {
                    // The unlatch ends the run within the codeword that holds it; the bits
                    // after it in that codeword are zero.
                    const int bytes = i < 3 ? i + 1 : 3;
                    const unsigned consumed = bits >> (24 - 8 * bytes);
                    // Example: an unlatch as the second value uses two codewords, 16 bits of which
                    // 12 hold values, so their last 4 bits must be zero. As the fourth value it
                    // uses all three codewords with no bits left over.
                    const int trailing = 8 * bytes - 6 * (i + 1);
                    if ((consumed & ((1u << trailing) - 1)) != 0)
                        return "EDIFACT unlatch not padded with zero bits";
                    m_pos += bytes;
                    return {};
                }
                // Values below 32 map to 64 and up ('@', 'A', ...); 32 to 63 stand for themselves
                // (space to '?').
                m_text.push_back(static_cast<char>(v < 32 ? v + 64 : v));
            }
            m_pos += 3;
        }
        return {};
    }

    const std::vector<std::uint8_t> &m_data;
    std::string &m_text;
    std::size_t m_pos = 0;
};

} // namespace

DataMatrixReading ReadDataMatrix(int rows, int columns, const std::function<bool(int row, int column)> &isDark)
{
    DataMatrixReading reading;
    // No size appears twice in kSizes, so at most one entry matches.
    const Size *size = nullptr;
    for (const Size &s : kSizes)
        if (s.rows == rows && s.columns == columns)
            size = &s;
    if (!size) {
        reading.error = "no such size";
        return reading;
    }
    // Each region: solid left and bottom edges, alternating top row and right column.
    const int regionHeight = rows / size->regionRows;
    const int regionWidth = columns / size->regionColumns;
    const int dataHeight = regionHeight - 2;
    const int dataWidth = regionWidth - 2;
    const int mappingRows = dataHeight * size->regionRows;
    const int mappingColumns = dataWidth * size->regionColumns;
    std::vector<bool> mapping(mappingRows * mappingColumns);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const bool dark = isDark(row, column);
            const int r = row % regionHeight; // 0 = bottom edge of its region
            const int c = column % regionWidth;
            // r == 0 is the region's bottom row and c == 0 its left column, both solid. The top
            // row is dark at even columns and the right column dark at even rows counted from the
            // region's bottom.
            bool expected;
            if (r == 0 || c == 0)
                expected = true;
            else if (r == regionHeight - 1)
                expected = c % 2 == 0;
            else if (c == regionWidth - 1)
                expected = r % 2 == 0;
            else {
                // Mapping matrix rows count from the top of the symbol.
                const int mr = (size->regionRows - 1 - row / regionHeight) * dataHeight + (dataHeight - r);
                // c - 1 skips the region's left edge column.
                const int mc = column / regionWidth * dataWidth + c - 1;
                mapping[mr * mappingColumns + mc] = dark;
                continue;
            }
            if (dark != expected) {
                reading.error = "finder or clock pattern broken at row " + std::to_string(row) + ", column "
                                + std::to_string(column);
                return reading;
            }
        }
    }
    for (int column = 0; column < columns; ++column)
        if (!isDark(0, column)) {
            reading.error = "bottom edge not solid";
            return reading;
        }

    const PlacementMap map(mappingRows, mappingColumns);
    if (static_cast<int>(map.codewords().size()) != size->data + size->ecc) {
        reading.error = "placement covers the wrong number of codewords";
        return reading;
    }
    for (const std::array<int, 8> &bits : map.codewords()) {
        std::uint8_t cw = 0;
        for (const int position : bits)
            cw = static_cast<std::uint8_t>(cw << 1 | (mapping[position] ? 1 : 0));
        reading.codewords.push_back(cw);
    }
    const std::vector<int> unused = map.unused();
    if (!unused.empty()) {
        // The fixed 2 x 2 corner: dark at its top left and bottom right.
        const int br = mappingRows * mappingColumns - 1;
        const int tl = br - mappingColumns - 1;
        for (const int position : unused)
            if (mapping[position] != (position == br || position == tl)) {
                reading.error = "unused corner modules wrong";
                return reading;
            }
    }
    reading.dataCodewords = size->data;

    // Syndromes: the codeword polynomial must vanish at 2^1 .. 2^n.
    std::uint8_t root = 1;
    // Horner's rule evaluates the codeword polynomial, first codeword highest, at root = 2^j. root
    // starts at 1, so the first pass uses 2.
    for (int j = 1; j <= size->ecc; ++j) {
        root = multiply(root, 2);
        std::uint8_t syndrome = 0;
        for (const std::uint8_t cw : reading.codewords)
            syndrome = multiply(syndrome, root) ^ cw;
        if (syndrome != 0) {
            reading.error = "Reed-Solomon syndrome " + std::to_string(j) + " is not zero";
            return reading;
        }
    }

    // Only the data codewords are decoded; the error-correction ones were checked above.
    const std::vector<std::uint8_t> data(reading.codewords.begin(), reading.codewords.begin() + size->data);
    // An empty result from run means the data decoded; `text` holds what was decoded up to any
    // error.
    reading.error = DataDecoder(data, reading.text).run();
    return reading;
}

} // namespace testing_support
