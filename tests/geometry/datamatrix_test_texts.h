#pragma once

#include "geometry/datamatrix.h"

#include <QString>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace geometry_test {

// The encoding letters of every scheme.
inline constexpr char16_t kSchemes[] = {u'A', u'B', u'C', u'E', u'T'};

// Every selectable size as (rows, columns).
inline constexpr std::pair<int, int> kSizes[] = {{10, 10}, {12, 12}, {14, 14}, {16, 16}, {18, 18}, {20, 20},
                                                 {22, 22}, {24, 24}, {26, 26}, {32, 32}, {8, 18},  {8, 32},
                                                 {12, 26}, {12, 36}, {16, 36}, {16, 48}};

struct FullSymbol {
    geometry::DataMatrixSymbol symbol;
    QString text;
    char16_t scheme = 0;
    int rows = 0;
    int columns = 0;
};

// For every scheme and selectable size, the longest start of a mixed text that fits: symbols
// filled to the last codeword, where the endings of the encodation runs matter most.
std::vector<FullSymbol> FullSymbolsOfEverySchemeAndSize();

// A text of `length` characters drawn from digits, upper case, lower case, punctuation,
// control characters and 128-255, each class chosen at random.
QString RandomText(std::mt19937 &random, int length);

// The characters 0-255 of a text, one byte each, as the readers return them.
std::string Bytes(const QString &text);

// The symbol's modules read back by the independent reader; fails the test on any error.
std::string ReadBack(const geometry::DataMatrixSymbol &symbol);

} // namespace geometry_test
