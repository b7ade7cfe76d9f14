#pragma once

#include "model/fixed16.h"

#include <cstdint>
#include <limits>

namespace model {

// The marking field of the current machine as the document needs it: the steps across each
// field and the field sizes in 16.16 units. The machine configuration fills it.
struct MachineGeometry {
    int StepX = 0;
    int StepY = 0;
    int StepW = 0;
    int StepZ = 0;
    Fixed16 FieldX = 0;
    Fixed16 FieldY = 0;
    Fixed16 FieldW = 0;
    Fixed16 FieldZ = 0;
};

// A step count or field size without its sign. The most negative value has no positive
// counterpart in 32 bits and gives the largest positive one (the configuration refuses such
// a value; anything else that carries one still converts without overflow).
constexpr std::int32_t Magnitude(std::int32_t value)
{
    if (value == std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::max();
    return value < 0 ? -value : value;
}

} // namespace model
