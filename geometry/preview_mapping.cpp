/*
 * Sizes the zoomed field for the preview and writes the document's mapping from steps to view
 * coordinates. ZoomedFieldSize scales the client side that limits the field's proportions by the
 * zoom and derives the other side with rounded 64-bit arithmetic; UpdateViewMapping sets extents
 * and origins from the step sizes and the field signs.
 */
#include "geometry/preview_mapping.h"

#include "model/kavel_doc.h"
#include "platform/muldiv.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace geometry {

QSize ZoomedFieldSize(QSize client, int zoomPercent, model::Fixed16 fieldX, model::Fixed16 fieldY)
{
    const std::int64_t fx = std::abs(std::int64_t(fieldX));
    const std::int64_t fy = std::abs(std::int64_t(fieldY));
    if (fx == 0 || fy == 0)
        return {0, 0};
    const int w = client.width();
    const int h = client.height();
    // The proportions are compared with 64-bit products: 16.16 sizes times pixels overflow 32 bits.
    int cx = 0;
    int cy = 0;
    // Example: a client of 800×600 and a field of 100×50 units gives 50·800 ≤ 100·600, so at 100 %
    // cx = 800 and cy = (800·50·2 + 100) / 200 = 400.
    if (fy * w <= fx * h) {
        cx = platform::MulDiv(w, zoomPercent, 100);
        cy = int(std::clamp<std::int64_t>((std::int64_t(cx) * fy * 2 + fx) / (2 * fx), 0, INT32_MAX));
    } else {
        cy = platform::MulDiv(h, zoomPercent, 100);
        cx = int(std::clamp<std::int64_t>((std::int64_t(cy) * fx * 2 + fy) / (2 * fy), 0, INT32_MAX));
    }
    return {std::max(cx, 0), std::max(cy, 0)};
}

void UpdateViewMapping(model::CKavelDoc &doc, QSize fieldSize, QPoint scroll)
{
    const model::MachineGeometry &g = doc.Geometry();
    const int stepX = model::Magnitude(g.StepX);
    const int stepY = model::Magnitude(g.StepY);
    const bool mirrorX = doc.FieldXNegative();
    const bool flipY = doc.FieldYNegative();
    // The extent's sign sets each axis's direction: Y runs upward by default, and a negative field
    // mirrors X or turns Y back.
    doc.SetMachineExtent(QPoint(mirrorX ? -stepX : stepX, flipY ? stepY : -stepY));
    doc.SetMachineOrigin(QPoint(mirrorX ? stepX : 0, flipY ? 0 : stepY));
    doc.SetViewExtent(QPoint(fieldSize.width(), fieldSize.height()));
    doc.SetViewOrigin(QPoint(0, 0));
    doc.SetScrollPosition(scroll);
}

} // namespace geometry
