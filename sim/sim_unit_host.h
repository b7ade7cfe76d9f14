#pragma once

// What the test-control server needs from the program that runs simulated units (kavelusbd
// --sim): the unit of a name, unplugging and re-plugging it through that program's Plug and
// Play handling, and how the unit's client takes its replies. Implemented by the device host; called on the test-control server's thread.

#include "sim/norq3_device.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sim {

// The replies of the client connection open on a unit.
struct ReplyCounts {
    std::uint64_t made = 0;  // replies made on the connection, sent or not
    std::size_t waiting = 0; // replies held because the client does not read them
    std::size_t limit = 0;   // the most replies held before the connection is closed
};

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
    // The replies of the client connection open on the unit, or nothing when none is open.
    virtual std::optional<ReplyCounts> replyCounts(std::string_view name) = 0;
};

} // namespace sim
