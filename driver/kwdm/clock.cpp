/*
 * Reads the system clock and returns the time since its epoch as a count of 100-nanosecond ticks.
 */
#include "driver/kwdm/clock.h"

#include <chrono>

namespace kwdm {

std::int64_t KeQuerySystemTime()
{
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace kwdm
