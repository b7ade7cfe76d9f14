#pragma once

#include <cstdint>

namespace testing_support {

// Mixes the bits of `x` so that every bit of the result depends on all of them (the finaliser of
// splitmix64): streams of test data draw their "random" characters from an index this way, so
// that the same index always gives the same data.
inline std::uint64_t Mix64(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

} // namespace testing_support
