#pragma once

#include <QImage>

namespace geometry::ui {

// The picture by which the preview shows a path point: 24 x 16 pixels on a white ground, the
// head's path as a blue arrow from left to right through a black ring whose centre pixel, at
// (12, 8), stands on the point. Drawn opaque, as a copy of the picture.
QImage PathPointImage();

} // namespace geometry::ui
