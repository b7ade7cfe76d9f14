#pragma once

// The plot of a simulated controller as an SVG drawing, so that a person can see what a job
// would have marked: one polyline per stroke, a dot as a small circle, Y pointing up.

#include "sim/plot.h"

#include <filesystem>
#include <string>

namespace sim {

std::string PlotToSvg(const Plot &plot);

// Writes the drawing to `path` through a temporary file in the same folder, so that the file
// is either whole or untouched. On failure returns false and says why in `error`.
bool WritePlotSvg(const Plot &plot, const std::filesystem::path &path, std::string *error);

} // namespace sim
