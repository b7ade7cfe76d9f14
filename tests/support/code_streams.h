#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace testing_support {

// A stream of codes as a line feeds them to a buffer, for the duplicate index's tests and
// benchmark: the same seed and index always give the same code, and no two codes of a stream
// share a duplicate-check key.
struct CodeStream {
    const char *name;
    std::function<QString(std::uint64_t)> at;
    // VINs have keys with the VIN check on and off; other codes only with it off.
    bool vins;
};

// VINs of one line (sequential), of several (mixed) and of none (random), see VinStream; and
// serials whose heads do not repeat, with a dash and with a slash (a character the index does
// not pack), see SerialStream. Always in this order.
std::vector<CodeStream> CodeStreams(std::uint32_t seed);

} // namespace testing_support
