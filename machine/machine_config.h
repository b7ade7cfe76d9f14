#pragma once

#include "machine/command_set.h"
#include "model/fixed16.h"
#include "model/machine_geometry.h"

#include <QString>

#include <array>
#include <cstdint>

namespace machine {

// What a machine's job and homing threads read of its configuration: a copy taken when a part
// or a homing begins (CMachineBase::ConfigSnapshot), so that a setup change the operator makes
// meanwhile applies from the next part or homing on, never within one.
struct MachineConfig {
    model::MachineGeometry geometry;
    double hpglScale = 0.20;
    std::array<model::Fixed16, 4> offset{}; // X, Y, Z, W
    std::array<MotorRecord, 4> motor{};
    std::array<std::int16_t, 4> homeCode{};
    QString homeFirst;
};

} // namespace machine
