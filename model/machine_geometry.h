#pragma once

#include "model/fixed16.h"

namespace model {

// The marking field of the current machine as the document needs it: the steps across each
// field and the field sizes in 16.16 units. The machine configuration fills it.
struct MachineGeometry {
    int stepX = 0;
    int stepY = 0;
    int stepW = 0;
    int stepZ = 0;
    Fixed16 fieldX = 0;
    Fixed16 fieldY = 0;
    Fixed16 fieldW = 0;
    Fixed16 fieldZ = 0;
};

} // namespace model
