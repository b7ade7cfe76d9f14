/*
 * Builds a Path Thru point's transform and, when asked, its tracker. The fields are evaluated
 * through MarkNumbers and the origin is placed with OriginInSteps; every narrowing goes through
 * one Truncation, so that Result reports evaluation and fit failures together.
 */
#include "geometry/path_geometry.h"

namespace geometry {

bool BuildPathGeometry(QStringView params, StrokeTransform &t, const StrokeGeometry &geometry, TrackerFrame *tracker,
                       model::EvalContext &eval)
{
    MarkNumbers number(params, eval);
    Truncation trunc;
    t = StrokeTransform{};
    t.shape = &JumpShape();
    MoveOriginTo(t, OriginInSteps(geometry.machine, number(PATH_FIELD_X), number(PATH_FIELD_Y),
                    number(PATH_FIELD_W), number(PATH_FIELD_Z), trunc));
    t.mxx = 0;
    t.myy = 65536;
    if (tracker) {
        // The edges are computed in 64 bits so that the ±25 cannot overflow before trunc.Fit
        // narrows them.
        const std::int64_t y = std::int64_t(t.originY) + t.wAsY;
        tracker->left = trunc.Fit(std::int64_t(t.originX) - 25);
        tracker->right = trunc.Fit(std::int64_t(t.originX) + 25);
        tracker->top = trunc.Fit(y - 25);
        tracker->bottom = trunc.Fit(y + 25);
        tracker->cosine = 1.0f;
        tracker->negSine = 0.0f;
        tracker->centreX = t.originX;
        tracker->centreY = t.originY;
    }
    return number.Result(trunc);
}

} // namespace geometry
