#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace testing_support {

// Vehicle identification numbers as the lines that feed a buffer produce them, for the tests and
// the benchmarks alike. Every number is valid (its check digit fits) and every number of a
// stream has a duplicate-check key of its own: serials never repeat within a model year, and
// each million numbers of a stream take the next model year.
//
// A sequential stream is one maker's model from one plant, its serials counting up. A mixed
// stream comes from several makers, each with several models and plants: each number is from
// a line picked at random, with a serial drawn at random. A random stream has no lines: each
// number's maker, model and plant (characters 1 to 8 and 11) are drawn at random, so that the
// first eight characters of its numbers seldom repeat, with serials as in a mixed stream. The
// same kind, seed and index always give the same number, so that a process that was killed can
// pick the stream up again.
class VinStream {
public:
    enum class Kind { Sequential, Mixed, Random };

    VinStream(Kind kind, std::uint32_t seed);

    // Number `index` of the stream (index below 30 million).
    QString at(std::uint64_t index) const;

private:
    // A maker's model built in one plant: characters 1 to 8 and 11 of its numbers.
    struct Line {
        char maker[3];
        char model[5];
        char plant;
    };

    std::uint32_t serial(std::uint64_t index) const;
    Line randomLine(std::uint64_t index) const;

    Kind m_kind;
    std::uint32_t m_seed;
    std::vector<Line> m_lines;
};

} // namespace testing_support
