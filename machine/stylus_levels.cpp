/*
 * Pins the two trackbar positions into the 0..4 level range and turns a level into its one-based
 * display number.
 */
#include "machine/stylus_levels.h"

#include <algorithm>

namespace machine {

// Out-of-range positions are pinned rather than rejected: a position of 7 gives level 4, and -1
// gives 0.
StylusLevels StylusLevels::FromPositions(int speedPosition, int depthPosition)
{
    return {std::clamp(speedPosition, kMinLevel, kMaxLevel),
            std::clamp(depthPosition, kMinLevel, kMaxLevel)};
}

QString StylusLevelText(int level)
{
    return QString::number(level + 1);
}

} // namespace machine
