#pragma once

#include "machine/command_set.h"
#include "machine/motion_record.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace machine {

// What the homing sequence is built from: the machine's axes (in the motor order X, Y, Z, W)
// and what the controller reported just before.
struct HomingAxes {
    std::array<std::uint32_t, 4> homeMask{}; // decoded home inputs; 0: none
    std::array<std::int32_t, 4> steps{};     // steps per unit
    std::array<std::uint16_t, 4> encoder{};  // encoder values of the motor records
    QString homeFirst;                       // letters of the axes that home in the first group
};

struct HomingSituation {
    std::uint16_t state = 0;
    std::uint32_t inputs = 0;
    PositionRecord position;
    bool homed = false; // a homing move has completed before
    int zTarget = 0;
    int wTarget = 0;
};

// True when the axis sits on its home input.
bool AtHome(const HomingAxes &axes, int axis, std::uint32_t inputs);

// The homing sequence: a move of the first axis group and its speed record, the same for the
// second group, and two end records; a move or speed record whose four fields are all 0 is
// left out (each of the first four places is looked at once). A speed record names the axes
// that seek their home switch with their steps per unit.
std::vector<MotionRecord> BuildHomingSequence(const HomingAxes &axes, const HomingSituation &now);

} // namespace machine
