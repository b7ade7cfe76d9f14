#pragma once

// What the test-control server needs from the program that runs simulated units (kavelusbd
// --sim): the unit of a name, and unplugging and re-plugging it through that program's Plug and
// Play handling. Implemented by the device host; called on the test-control server's thread.

#include "sim/norq3_device.h"

#include <string_view>

namespace sim {

class SimUnitHost {
public:
    virtual ~SimUnitHost() = default;

    // The device of the unit named `name` ("USB1"); null when there is no such unit or it is
    // unplugged. The pointer stays valid until the unit is unplugged.
    virtual Norq3Device *unit(std::string_view name) = 0;
    // Surprise removal of the unit; false when there is no such plugged-in unit.
    virtual bool unplug(std::string_view name) = 0;
    // Plugs a fresh device in for an unplugged unit; false when there is no such unplugged unit.
    virtual bool replug(std::string_view name) = 0;
};

} // namespace sim
