#pragma once

// The system time in 100-nanosecond units.

#include <cstdint>

namespace kwdm {

std::int64_t KeQuerySystemTime();

} // namespace kwdm
