#pragma once

#include <QChar>
#include <QString>

#include <cstdint>

namespace testing_support {

// Serial numbers of parts that do not come from a few lines of numbers: each is eleven digits
// and upper-case letters drawn at random, a separator and eight digits counting up from 0, 20
// characters in all. Its duplicate-check key (the VIN check off) is the first sixteen characters
// and the last four digits: no two numbers of a stream share a key, and their first eleven
// characters seldom repeat. The same seed, separator and index always give the same number.
class SerialStream {
public:
    SerialStream(std::uint32_t seed, QChar separator);

    // Number `index` of the stream (index below 100 million).
    QString at(std::uint64_t index) const;

private:
    std::uint32_t m_seed;
    QChar m_separator;
};

} // namespace testing_support
