#pragma once

#include "model/fixed16.h"

#include <QPoint>
#include <QSize>

#include <array>

namespace model {
class CKavelDoc;
}

namespace geometry {

// The zoom steps of the preview in percent of the size that fits the whole field into the
// view's client area.
inline constexpr std::array<int, 7> g_nZoomPercent{100, 150, 250, 400, 600, 800, 1200};

// The size of the field drawn at `zoomPercent` in a client area of `client` pixels: the side
// that the field's proportions make the tighter one fills the client area at 100 %, the other
// keeps the proportions (each step rounded to the nearest pixel). A field without extent on
// an axis gives 0 on that axis.
QSize ZoomedFieldSize(QSize client, int zoomPercent, model::Fixed16 fieldX, model::Fixed16 fieldY);

// Rewrites the document's mapping between machine steps and view coordinates for a field
// drawn at `fieldSize` and scrolled to `scroll`: machine X 0 at the left (at the right for a
// negative X field), machine Y 0 at the bottom (at the top for a negative Y field).
void UpdateViewMapping(model::CKavelDoc &doc, QSize fieldSize, QPoint scroll);

} // namespace geometry
