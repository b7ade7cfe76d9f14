#pragma once

#include "geometry/stroke_transform.h"
#include "geometry/stroke_units.h"
#include "geometry/tracker_frame.h"
#include "model/expression.h"
#include "model/mark_fields.h"

#include <QStringView>

namespace geometry {

// A Path Thru point: a single jump to the position of its X, Y, W and Z fields. Runs on any
// thread.
using enum model::PathThruField;

// Builds the transform of the Path Thru parameter string `params` and, when given, the
// tracker (a square of 50 steps around the point). False when a number does not evaluate
// (reported as `eval` asks; the build completes), or when a coordinate cannot be held as a
// 16.16 number or the point does not fit the steps (reason in eval.messages). A point outside
// the field that fits is built.
bool BuildPathGeometry(QStringView params, StrokeTransform &transform, const StrokeGeometry &geometry,
                       TrackerFrame *tracker, model::EvalContext &eval);

} // namespace geometry
