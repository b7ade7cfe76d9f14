#pragma once

#include "model/machine_geometry.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace geometry {

// What becomes of a mark's parameter fields after the operator drags or resizes it in the
// preview. Plain functions of their arguments; any thread.

// A rectangle in steps; `top` holds the larger Y.
struct StepRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool operator==(const StepRect &) const = default;
};

// Rewrites the field texts of a mark moved from `oldRect` to `newRect`: X and Y move by the
// displacement of the left and bottom edges, the height (when given) scales with the
// rectangle's height, and the X aspect (when given and `keepAspect` is clear) with the change
// of width over the change of height. A rectangle of no width or height leaves the aspect as
// it was. Texts are read as plain numbers and written with three decimals.
void RescaleTrackedItem(const model::MachineGeometry &geometry, QString *height, QString *aspect, QString &x,
                        QString &y, const StepRect &newRect, const StepRect &oldRect, bool keepAspect);

// A rectangle in view coordinates (a height is bottom minus top).
struct ViewRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool operator==(const ViewRect &) const = default;
};

// Where a mark's rectangle goes when the group it belongs to is dragged from `oldGroup` to
// `newGroup`: it keeps its offset from the group's left and bottom edges and scales its size
// with the group. None when the old group has no width or height: the mark stays as it is.
std::optional<ViewRect> MapRectInGroup(const ViewRect &rect, const ViewRect &oldGroup, const ViewRect &newGroup);

} // namespace geometry
