#pragma once

// What a job would have marked: the strokes the stylus drew, in motor steps.

#include <cstdint>
#include <vector>

namespace sim {

struct PlotPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;

    bool operator==(const PlotPoint &) const = default;
};

// A stroke is the path between lowering and raising the stylus; a dot is a stroke of one
// point.
using Stroke = std::vector<PlotPoint>;

struct Plot {
    std::vector<Stroke> strokes;
};

} // namespace sim
