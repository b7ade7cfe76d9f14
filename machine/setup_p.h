#pragma once

// What CSetup reads and writes of a machine before the machine takes it: its own, not its
// callers'.

#include "machine/machine_base.h"
#include "model/fixed16.h"

#include <QString>

#include <array>
#include <cstdint>

namespace machine {

// One axis of a configuration section.
struct AxisValues {
    model::Fixed16 field = 0;
    std::int32_t step = 0;
    std::int32_t encoder = 0;
    MotorRecord motor;
    std::int16_t homeCode = 0;
};

// What ReadAxisConfig takes into a machine from its XY, Z and W configuration sections.
struct AxisConfig {
    AxisValues x, y, z, w;
    double hpglScale = 0.2;
    QString homeFirst;
};

// The machine's keys that WriteMachine writes, with the resolved XY section its HpglScale goes
// to.
struct MachineKeys {
    QString name;
    int disabled = 0;
    std::array<model::Fixed16, 4> offsets{}; // X, Y, Z, W
    QString configXY;
    QString configZ;
    QString configW;
    QString configStylus;
    QString configName;
    double hpglScale = 0.2;
};

} // namespace machine
