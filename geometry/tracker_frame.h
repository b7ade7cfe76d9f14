#pragma once

#include <cstdint>

namespace geometry {

// What a geometry builder tells a mark's tracker: the mark's box in steps (top holds the
// larger Y), the rotation as cosine and negated sine, and the centre of the rotation. The
// node maps it to view coordinates for the outline and handles.
struct TrackerFrame {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    float cosine = 1.0f;
    float negSine = 0.0f;
    std::int32_t centreX = 0;
    std::int32_t centreY = 0;
};

} // namespace geometry
