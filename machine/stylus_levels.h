#pragma once

#include <QString>

namespace machine {

// The speed and depth levels of a machine as the stylus page shows them: each 0..4, an index
// into the five-value speed and stylus lists of the configuration.
struct StylusLevels {
    static constexpr int kMinLevel = 0;
    static constexpr int kMaxLevel = 4;

    int speed = 0;
    int depth = 0;

    // Levels taken from the two trackbar positions, kept within 0..4.
    static StylusLevels FromPositions(int speedPosition, int depthPosition);
    bool operator==(const StylusLevels &) const = default;
};

// The number shown beside a level: the level + 1.
QString StylusLevelText(int level);

} // namespace machine
