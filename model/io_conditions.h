#pragma once

#include <QStringView>

#include <cstdint>

namespace model {

// A change of a machine's output word: new outputs = (outputs OR setBits) AND keepMask.
struct OutputRecord {
    std::uint32_t setBits = 0;
    std::uint32_t keepMask = 0xFFFFFFFFu;
};

// Evaluates an input condition against the machine's current 32-bit output and input words.
// Terms are I/O bit codes or '@NAME' (the variable's value as a decimal integer); a '!' or a
// negative code tests for 0. The character after a term combines it with the result so far:
// '&' and '?' AND, '|' OR, anything else ignores the next term. An empty text is true.
bool EvalInputCondition(QStringView text, std::uint32_t outputs, std::uint32_t inputs);

// Fills `record` from a list of output bit codes separated by any one character. Each code
// switches its bits on, or off when `off` is set; a negative code does the opposite. An input
// code (odd P) is reported and skipped.
void ParseOutputBits(OutputRecord &record, QStringView text, bool off);

} // namespace model
