#pragma once

#include <cstdint>

namespace machine {

// Rules for the machine's assigned inputs. `mask` is an input assignment decoded with
// model::DecodeBitCode: 0 is not assigned, a negative mask (as a signed word) is active low
// and names its inputs by its zero bits.

// True when the input is active in `inputs`.
constexpr bool IsInputActive(std::uint32_t mask, std::uint32_t inputs)
{
    if (std::int32_t(mask) >= 0)
        return (inputs & mask) != 0;
    return (~inputs & ~mask) != 0;
}

// The inputs the assignment names, whatever its sense.
constexpr std::uint32_t InputBits(std::uint32_t mask)
{
    return std::int32_t(mask) < 0 ? ~mask : mask;
}

// True when the input changed between `last` and `inputs` and is active now; never for an
// unassigned input.
constexpr bool BecameActive(std::uint32_t mask, std::uint32_t last, std::uint32_t inputs)
{
    if (mask == 0)
        return false;
    return ((last ^ inputs) & InputBits(mask)) != 0 && IsInputActive(mask, inputs);
}

} // namespace machine
