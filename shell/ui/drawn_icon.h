#pragma once

#include <QColor>
#include <QIcon>
#include <QPen>
#include <QSize>

#include <functional>

class QPainter;

namespace shell {

// The colours the program's own pictures are drawn in.
namespace icon_colour {
inline const QColor kInk(0x33, 0x33, 0x33);
inline const QColor kPaper(Qt::white);
inline const QColor kAccent(0x2a, 0x6f, 0xc9);
inline const QColor kAdd(0x2e, 0x8b, 0x3a);
} // namespace icon_colour

// A pen of the given colour and width with square ends and corners, as the pictures use.
QPen InkPen(const QColor &colour, qreal width);

// An icon of `units` size whose picture `draw` paints, in those units, with antialiasing on a
// transparent ground; drawn at each of the scales (1 and 2 by default), so that it stays
// sharp on high-density screens. Needs a QGuiApplication.
QIcon DrawnIcon(QSize units, const std::function<void(QPainter &)> &draw, std::initializer_list<qreal> scales = {1, 2});

} // namespace shell
