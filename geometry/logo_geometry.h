#pragma once

#include "geometry/stroke_follower.h"
#include "geometry/stroke_transform.h"
#include "geometry/stroke_units.h"
#include "geometry/tracker_frame.h"
#include "model/expression.h"
#include "model/mark_fields.h"

#include <QStringView>

namespace geometry {

// Logos: the outline of a logo shape file, scaled by the machine's HPGL scale, its lower-left
// corner at the mark's position, rotated, and wrapped around the W axis when it has a radius.
// Runs on any thread.

using enum model::MarkLogoField;

// Builds the transform of the Mark Logo parameter string `params` and, when given, the
// tracker. False when the machine's HPGL scale is not one a machine can use
// (IsUsableHpglScale), the logo cannot be loaded (the loader has shown why), when it holds no
// outline, a number cannot be held as a 16.16 number or a size or position does not fit the
// steps (reason in eval.messages), or when a number does not evaluate (reported as `eval`
// asks; the build completes).
bool BuildLogoGeometry(QStringView params, StrokeTransform &transform, const StrokeGeometry &geometry,
                       TrackerFrame *tracker, model::EvalContext &eval);

// The preview of a Mark Logo node in steps: the logo followed to `pen`, W shown as a shift
// along Y, in the travel pen when the no-mark field is "Y". False when the build fails.
bool DrawMarkLogo(StrokePen &pen, QStringView params, const StrokeGeometry &geometry, TrackerFrame *tracker,
                  model::EvalContext &eval);

} // namespace geometry
