#pragma once

// What a job would have marked: the strokes the stylus drew, in motor steps. Each point carries
// the Z and W axes as well, which the drawing shows beside the strokes.

#include <cstdint>
#include <vector>

namespace sim {

struct PlotPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::int32_t w = 0;

    bool operator==(const PlotPoint &) const = default;
};

// A stroke is the path between lowering and raising the stylus; a dot is a stroke of one
// point.
using Stroke = std::vector<PlotPoint>;

struct Plot {
    std::vector<Stroke> strokes;
};

} // namespace sim
