/*
 * Draws each toolbar glyph as vector strokes in a 16-unit square, which DrawnIcon turns into an
 * icon. drawGlyph dispatches on the glyph to helpers for the more involved shapes: a sheet, a
 * plus, a magnifier, aligned lines, a rotation arrow and scissors. It draws the paste and logo
 * pictures inline, in the shared ink, paper, accent and add colours.
 */
#include "shell/ui/toolbar_icons.h"

#include "shell/ui/drawn_icon.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace shell {

namespace {

using icon_colour::kAccent;
using icon_colour::kAdd;
using icon_colour::kInk;
using icon_colour::kPaper;

// A sheet of paper with three lines of writing; the corner is at (x, y) in the 16-unit square.
void drawSheet(QPainter &painter, qreal x, qreal y)
{
    painter.setPen(InkPen(kInk, 1));
    painter.setBrush(kPaper);
    // The half-unit offsets put 1-unit strokes on pixel centres of a 16-pixel square, so edges
    // stay sharp.
    painter.drawRect(QRectF(x + 0.5, y + 0.5, 8, 10));
    painter.setPen(InkPen(kAccent, 1));
    for (const qreal line : {3.5, 5.5, 7.5})
        painter.drawLine(QPointF(x + 2.5, y + line), QPointF(x + 7, y + line));
}

// A plus sign of half-size arm around (x, y).
void drawPlus(QPainter &painter, qreal x, qreal y, qreal arm, const QColor &colour)
{
    // arm is half the sign's length: arm 3 at (12, 11.5) spans 9 to 15 across and 8.5 to 14.5
    // down.
    painter.setPen(InkPen(colour, 2));
    painter.drawLine(QPointF(x - arm, y), QPointF(x + arm, y));
    painter.drawLine(QPointF(x, y - arm), QPointF(x, y + arm));
}

void drawMagnifier(QPainter &painter, bool zoomIn)
{
    painter.setPen(InkPen(kInk, 1.5));
    painter.setBrush(kPaper);
    painter.drawEllipse(QPointF(6.5, 6.5), 4.75, 4.75);
    painter.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(10.5, 10.5), QPointF(14, 14));
    painter.setPen(InkPen(kAccent, 1.5));
    // The minus bar is always drawn, and zoom in crosses it with a vertical one to make a plus.
    painter.drawLine(QPointF(4, 6.5), QPointF(9, 6.5));
    if (zoomIn)
        painter.drawLine(QPointF(6.5, 4), QPointF(6.5, 9));
}

// Three lines of text set against a vertical guide at guideX; each line's left end follows
// from its length.
void drawAlignment(QPainter &painter, qreal guideX, qreal (*left)(qreal length))
{
    painter.setPen(InkPen(kInk, 2));
    // Each pair is a line's y and length; the lengths differ so the alignment shows.
    const std::pair<qreal, qreal> lines[] = {{3, 11}, {7, 7}, {11, 9}};
    for (const auto &[y, length] : lines)
        painter.drawLine(QPointF(left(length), y), QPointF(left(length) + length, y));
    painter.setPen(InkPen(kAccent, 1));
    painter.drawLine(QPointF(guideX, 0.5), QPointF(guideX, 15.5));
}

// A three-quarter circle turning anticlockwise, ending in an arrowhead.
void drawRotate(QPainter &painter)
{
    constexpr qreal cx = 8, cy = 8.5, radius = 5;
    // Qt measures arc angles anticlockwise from three o'clock, passed in sixteenths of a degree.
    // Starting at -45 and spanning 250 ends at 205 degrees.
    constexpr qreal start = -45, span = 250;
    painter.setPen(QPen(kInk, 1.75, Qt::SolidLine, Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(cx - radius, cy - radius, 2 * radius, 2 * radius), int(start * 16),
                    int(span * 16));
    const qreal end = (start + span) * std::numbers::pi / 180;
    // y is subtracted because the angles grow anticlockwise while screen y grows downward. At 205
    // degrees the tip is at (8 + 5 cos 205, 8.5 - 5 sin 205), about (3.47, 10.61).
    const QPointF tip(cx + radius * std::cos(end), cy - radius * std::sin(end));
    // The direction the arc runs at its end, on a screen whose y grows downwards.
    const QPointF ahead(-std::sin(end), -std::cos(end));
    // across is ahead turned a quarter turn, so the arrowhead's base lies square to the arc's end.
    const QPointF across(ahead.y(), -ahead.x());
    QPainterPath head;
    // The arrowhead is a triangle reaching 3 units ahead of the tip and 3 units to either side of
    // it.
    head.moveTo(tip + 3 * ahead);
    head.lineTo(tip + 3 * across);
    head.lineTo(tip - 3 * across);
    head.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(kAccent);
    painter.drawPath(head);
}

// A pair of scissors, open, with the blades up and the handles' rings below.
void drawScissors(QPainter &painter)
{
    painter.setPen(InkPen(kInk, 1.5));
    painter.drawLine(QPointF(4.5, 1), QPointF(10, 10));
    painter.drawLine(QPointF(11.5, 1), QPointF(6, 10));
    painter.setPen(InkPen(kAccent, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(4.5, 12.5), 2.25, 2.25);
    painter.drawEllipse(QPointF(11.5, 12.5), 2.25, 2.25);
}

// Draws the glyph in a 16-unit square.
void drawGlyph(QPainter &painter, ToolbarGlyph glyph)
{
    switch (glyph) {
    case ToolbarGlyph::Cut: drawScissors(painter); break;
    case ToolbarGlyph::Copy:
        drawSheet(painter, 1, 1);
        drawSheet(painter, 6, 4.5);
        break;
    case ToolbarGlyph::Paste:
        painter.setPen(InkPen(kInk, 1));
        // The paste picture is a board, a paper sheet inset on it, and a clip across the board's
        // top edge.
        painter.setBrush(QColor(0xc8, 0x9b, 0x5c));
        painter.drawRect(QRectF(2.5, 2.5, 11, 13));
        painter.setBrush(kPaper);
        painter.drawRect(QRectF(4.5, 5.5, 7, 8));
        painter.setBrush(QColor(0x9a, 0x9a, 0x9a));
        painter.drawRect(QRectF(5.5, 1.5, 5, 2.5));
        painter.setPen(InkPen(kAccent, 1));
        for (const qreal y : {8, 10, 12})
            painter.drawLine(QPointF(6, y + 0.5), QPointF(10, y + 0.5));
        break;
    case ToolbarGlyph::InsertText:
        painter.setPen(InkPen(kInk, 2.5));
        painter.drawLine(QPointF(1, 3), QPointF(10, 3));
        painter.drawLine(QPointF(5.5, 3), QPointF(5.5, 14));
        drawPlus(painter, 12, 11.5, 3, kAdd);
        break;
    case ToolbarGlyph::InsertLogo: {
        painter.setPen(InkPen(kInk, 1));
        painter.setBrush(kPaper);
        painter.drawRect(QRectF(1.5, 2.5, 13, 11));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xf2, 0xb8, 0x1d));
        painter.drawEllipse(QPointF(10.5, 5.75), 1.75, 1.75);
        // The hills' outline runs from the lower left corner to the lower right under the disc
        // drawn above.
        const QPointF hills[] = {{2, 13}, {6, 7}, {9, 11}, {11, 9}, {14, 13}};
        painter.setBrush(kAdd);
        painter.drawPolygon(hills, 5);
        break;
    }
    case ToolbarGlyph::ZoomIn: drawMagnifier(painter, true); break;
    case ToolbarGlyph::ZoomOut: drawMagnifier(painter, false); break;
    case ToolbarGlyph::AlignLeft:
        // Left alignment starts every line at 3, just right of the guide at 1.5.
        drawAlignment(painter, 1.5, [](qreal) { return qreal(3); });
        break;
    case ToolbarGlyph::AlignCenter:
        // For a 7-long line this gives 8 - 3.5 = 4.5 to 11.5, centred on the guide at 8.
        drawAlignment(painter, 8, [](qreal length) { return 8 - length / 2; });
        break;
    case ToolbarGlyph::AlignRight:
        // Every line ends at 13, so an 11-long line spans 2 to 13, just left of the guide at 14.5.
        drawAlignment(painter, 14.5, [](qreal length) { return 13 - length; });
        break;
    case ToolbarGlyph::Rotate: drawRotate(painter); break;
    }
}

} // namespace

QIcon DrawnToolbarIcon(ToolbarGlyph glyph)
{
    // DrawnIcon is given a 16 x 16 size and a callback that draws the glyph into that square.
    return DrawnIcon({16, 16}, [glyph](QPainter &painter) { drawGlyph(painter, glyph); }, {1, 1.5, 2});
}

} // namespace shell
