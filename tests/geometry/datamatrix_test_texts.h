#pragma once

#include "geometry/datamatrix.h"

#include <QString>

#include <random>
#include <string>

namespace geometry_test {

// The encoding letters of every scheme.
inline constexpr char16_t kSchemes[] = {u'A', u'B', u'C', u'E', u'T'};

// A text of `length` characters drawn from digits, upper case, lower case, punctuation,
// control characters and 128-255, each class chosen at random.
QString RandomText(std::mt19937 &random, int length);

// The characters 0-255 of a text, one byte each, as the readers return them.
std::string Bytes(const QString &text);

// The symbol's modules read back by the independent reader; fails the test on any error.
std::string ReadBack(const geometry::DataMatrixSymbol &symbol);

} // namespace geometry_test
