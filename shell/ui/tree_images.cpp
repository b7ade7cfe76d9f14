/*
 * Draws the job tree's 24 x 16 images with QPainter. TreeImage rejects an index outside 0 to
 * kTreeImageCount - 1, then hands DrawnIcon a callback that calls drawImage, which picks one draw
 * function by index. The draw functions share small helpers: outline sets the ink pen and a fill
 * brush, drawArrow draws a shaft with a filled head, and drawSlot draws a value box. The painter
 * keeps its pen and brush from one call to the next, so each function sets both before the shapes
 * that need them. Coordinates are in image units, and most edges sit on half units so that a
 * one-unit stroke covers whole pixels where a unit is a pixel.
 */
#include "shell/ui/tree_images.h"

#include "shell/ui/drawn_icon.h"

#include <QPainter>
#include <QPainterPath>

#include <array>

namespace shell {

namespace {

using icon_colour::kAccent;
using icon_colour::kAdd;
using icon_colour::kInk;
using icon_colour::kPaper;

const QColor kFolder(0xe8, 0xb9, 0x4a);
const QColor kFolderFront(0xf5, 0xd0, 0x78);
const QColor kOut(0xd9, 0x6a, 0x1e);
const QColor kError(0xd0, 0x21, 0x21);
const QColor kSlot(0xfd, 0xf3, 0xc4);

// Shapes drawn after this call get an ink outline `width` units wide and are filled with `fill`;
// callers that then draw lines or dots reset the pen or brush themselves.
void outline(QPainter &painter, const QColor &fill, qreal width = 1)
{
    painter.setPen(InkPen(kInk, width));
    painter.setBrush(fill);
}

// An arrow along a straight line from `from` to `to`, its head at `to`.
void drawArrow(QPainter &painter, QPointF from, QPointF to, const QColor &colour)
{
    painter.setPen(InkPen(colour, 1.75));
    // along is the unit vector from `from` to `to`, and across is along turned a quarter turn. For
    // from (2, 8) and to (12.5, 8): along is (1, 0), across is (0, 1), the shaft ends at (10, 8)
    // and the head is the triangle (12.5, 8), (8.5, 10.75), (8.5, 5.25).
    const QPointF along = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
    const QPointF across(-along.y(), along.x());
    // The shaft stops 2.5 units short of the tip so the end of the 1.75-wide pen stays under the
    // head instead of poking past its point.
    painter.drawLine(from, to - 2.5 * along);
    QPainterPath head;
    head.moveTo(to);
    head.lineTo(to - 4 * along + 2.75 * across);
    head.lineTo(to - 4 * along - 2.75 * across);
    head.closeSubpath();
    // The head is filled without a pen, so no stroke widens it beyond the triangle.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(head);
}

// The back panel carries the tab (the step from (9, 2.5) down to (10.5, 4.5)) and is drawn first,
// so the front covers its lower part. When open, the front is a quadrilateral that slants right to
// 22.5, past the back's right edge at 19.5; when closed, it is a rectangle over rows 6.5 to 13.5.
void drawFolder(QPainter &painter, bool open)
{
    outline(painter, kFolder);
    QPainterPath back;
    back.moveTo(3.5, 13.5);
    back.lineTo(3.5, 2.5);
    back.lineTo(9, 2.5);
    back.lineTo(10.5, 4.5);
    back.lineTo(19.5, 4.5);
    back.lineTo(19.5, 13.5);
    back.closeSubpath();
    painter.drawPath(back);
    // Only the brush changes, so the front keeps the ink outline set above.
    painter.setBrush(kFolderFront);
    if (open) {
        const QPointF front[] = {{3.5, 13.5}, {6.5, 7.5}, {22.5, 7.5}, {19.5, 13.5}};
        painter.drawPolygon(front, 4);
    } else {
        painter.drawRect(QRectF(3.5, 6.5, 16, 7));
    }
}

// A value slot: the picture of a variable's value, a pale box with a line of text in it.
void drawSlot(QPainter &painter, QRectF box)
{
    outline(painter, kSlot);
    painter.drawRoundedRect(box, 2, 2);
    painter.setPen(InkPen(kAccent, 1.5));
    // The text line is inset 2.5 units from each side of the box at its vertical middle; a line
    // does not use the brush left from outline.
    painter.drawLine(QPointF(box.left() + 2.5, box.center().y()), QPointF(box.right() - 2.5, box.center().y()));
}

void drawMarkText(QPainter &painter)
{
    // A capital A drawn in strokes over the dots a stylus leaves.
    painter.setPen(InkPen(kInk, 2));
    painter.drawLine(QPointF(5, 12), QPointF(10, 1.5));
    painter.drawLine(QPointF(10, 1.5), QPointF(15, 12));
    painter.drawLine(QPointF(7.25, 8), QPointF(12.75, 8));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kAccent);
    // Five dots of radius 1 at x 4, 8, 12, 16 and 20, along y 14.5 below the letter.
    for (qreal x = 4; x <= 20; x += 4)
        painter.drawEllipse(QPointF(x, 14.5), 1, 1);
}

void drawMarkLogo(QPainter &painter)
{
    // The frame gets the ink outline; the sun and hills are filled without a pen so they sit
    // inside it.
    outline(painter, kPaper);
    painter.drawRect(QRectF(3.5, 1.5, 17, 13));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xf2, 0xb8, 0x1d));
    painter.drawEllipse(QPointF(16, 5), 2, 2);
    painter.setBrush(kAdd);
    const QPointF hills[] = {{4, 14}, {9, 6}, {13, 11}, {15, 9}, {20, 14}};
    // The hills run from (4, 14) to (20, 14) with peaks at (9, 6) and (15, 9), inside the frame's
    // edges at 3.5 and 20.5.
    painter.drawPolygon(hills, 5);
}

void drawPathThru(QPainter &painter)
{
    const QPointF points[] = {{3, 13}, {8, 4}, {15, 11}, {21, 3}};
    painter.setPen(InkPen(kInk, 1.5));
    painter.drawPolyline(points, 4);
    painter.setPen(InkPen(kInk, 1));
    // The dots come after the line so each one covers a joint of the polyline; the pen drops to
    // width 1 to outline them.
    painter.setBrush(kAccent);
    for (const QPointF &point : points)
        painter.drawEllipse(point, 1.75, 1.75);
}

// A connector block (the machine's inputs or outputs) with an arrow into or out of it.
void drawConnector(QPainter &painter, bool input)
{
    outline(painter, QColor(0xd8, 0xd8, 0xd8));
    // An input puts the block on the right, and the arrow comes in from the left to end at 12.5,
    // one unit before the block's left edge at 13.5. An output puts the block on the left, and the
    // arrow leaves from 11.5, one unit past its right edge at 10.5.
    const QRectF block = input ? QRectF(13.5, 2.5, 8, 11) : QRectF(2.5, 2.5, 8, 11);
    painter.drawRect(block);
    painter.setPen(InkPen(kInk, 1));
    // Three lines, two units in from the block's sides, at y 5.5, 8 and 10.5.
    for (const qreal y : {5.5, 8.0, 10.5})
        painter.drawLine(QPointF(block.left() + 2, y), QPointF(block.right() - 2, y));
    if (input)
        drawArrow(painter, QPointF(2, 8), QPointF(12.5, 8), kAdd);
    else
        drawArrow(painter, QPointF(11.5, 8), QPointF(22.5, 8), kOut);
}

void drawDelay(QPainter &painter)
{
    // An hourglass with its sand running down.
    outline(painter, kPaper);
    // The six points cross at the waist (12, 8), so the outline is two triangles meeting point to
    // point.
    const QPointF glass[] = {{7.5, 1.5}, {16.5, 1.5}, {12, 8}, {16.5, 14.5}, {7.5, 14.5}, {12, 8}};
    painter.drawPolygon(glass, 6);
    // The sand triangles are filled without a pen, inside the glass's outline.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xe0, 0xa8, 0x3c));
    const QPointF top[] = {{9.5, 4}, {14.5, 4}, {12, 7.5}};
    painter.drawPolygon(top, 3);
    const QPointF bottom[] = {{12, 11}, {15.5, 14}, {8.5, 14}};
    painter.drawPolygon(bottom, 3);
}

void drawIf(QPainter &painter)
{
    // The decision diamond of a flow chart, with its question mark.
    outline(painter, QColor(0xcf, 0xe2, 0xf8));
    // The diamond spans 0.75 to 15.25 in height, almost the whole 16-unit image.
    const QPointF diamond[] = {{12, 0.75}, {20, 8}, {12, 15.25}, {4, 8}};
    painter.drawPolygon(diamond, 4);
    painter.setPen(QPen(kInk, 1.5, Qt::SolidLine, Qt::RoundCap));
    // The brush is cleared so the open hook path is only stroked; with a brush, the area between
    // its ends would be filled.
    painter.setBrush(Qt::NoBrush);
    QPainterPath hook;
    hook.moveTo(10, 6);
    hook.cubicTo(10, 3.5, 14.5, 3.5, 14, 6.5);
    hook.cubicTo(13.75, 8, 12, 8, 12, 9.75);
    painter.drawPath(hook);
    // With the 1.5-wide pen and its round cap, drawPoint gives a round dot for the question mark's
    // point.
    painter.drawPoint(QPointF(12, 12));
}

void drawMatrix(QPainter &painter)
{
    painter.setPen(InkPen(kInk, 1));
    painter.setBrush(kAccent);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            painter.drawRect(QRectF(5.5 + column * 5, 1.5 + row * 5, 3, 3));
}

void drawBuffer(QPainter &painter)
{
    // Records stacked in a ring: the top one is taken next.
    for (int row = 2; row >= 0; --row) {
        outline(painter, row == 0 ? kSlot : kPaper);
        painter.drawRect(QRectF(3.5 + row * 1.5, 1.5 + row * 4.5, 17 - row * 1.5, 3.5));
    }
    // The arrow at x 22.5 points up from the bottom record toward the top one.
    drawArrow(painter, QPointF(22.5, 14.5), QPointF(22.5, 3), kAccent);
}

void drawTable(QPainter &painter)
{
    outline(painter, kPaper);
    painter.drawRect(QRectF(2.5, 1.5, 19, 13));
    // The header band is filled without a pen and inset half a unit inside the frame, so the
    // frame's outline stays whole.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xcf, 0xe2, 0xf8));
    painter.drawRect(QRectF(3, 2, 18, 3.5));
    painter.setPen(InkPen(kInk, 1));
    // Two horizontal and two vertical lines split the frame into three rows and three columns,
    // with the shaded band as the first row.
    painter.drawLine(QPointF(2.5, 5.5), QPointF(21.5, 5.5));
    painter.drawLine(QPointF(2.5, 10), QPointF(21.5, 10));
    painter.drawLine(QPointF(9, 1.5), QPointF(9, 14.5));
    painter.drawLine(QPointF(15, 1.5), QPointF(15, 14.5));
}

void drawDataFile(QPainter &painter)
{
    // A page with a folded corner and lines of records.
    outline(painter, kPaper);
    const QPointF page[] = {{6.5, 0.5}, {14.5, 0.5}, {18.5, 4.5}, {18.5, 15.5}, {6.5, 15.5}};
    painter.drawPolygon(page, 5);
    // The pen left by outline draws the two inner edges of the cut corner. The temporary array
    // lives until the end of the statement, so its data() pointer stays valid for the call.
    painter.drawPolyline(std::array<QPointF, 3>{{{14.5, 0.5}, {14.5, 4.5}, {18.5, 4.5}}}.data(), 3);
    painter.setPen(InkPen(kAccent, 1));
    for (const qreal y : {7.5, 10.0, 12.5})
        painter.drawLine(QPointF(8.5, y), QPointF(16.5, y));
}

void drawVariable(QPainter &painter)
{
    drawSlot(painter, QRectF(6.5, 3.5, 15, 9));
    // An x before the slot: the name that holds the value.
    painter.setPen(InkPen(kInk, 1.5));
    painter.drawLine(QPointF(1, 5), QPointF(5, 11));
    painter.drawLine(QPointF(5, 5), QPointF(1, 11));
}

void drawGetVariable(QPainter &painter)
{
    drawSlot(painter, QRectF(10.5, 3.5, 12, 9));
    // The arrow ends at 10, half a unit before the slot's left edge at 10.5.
    drawArrow(painter, QPointF(1, 8), QPointF(10, 8), kAdd);
}

void drawPutVariable(QPainter &painter)
{
    drawSlot(painter, QRectF(1.5, 3.5, 12, 9));
    // The arrow starts at 14, half a unit past the slot's right edge at 13.5, and runs out to the
    // right.
    drawArrow(painter, QPointF(14, 8), QPointF(23, 8), kOut);
}

void drawError(QPainter &painter)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(kError);
    // A filled disc of radius 7 centred at (12, 8) spans y 1 to 15; the cross over it is drawn in
    // the paper colour.
    painter.drawEllipse(QPointF(12, 8), 7, 7);
    painter.setPen(InkPen(kPaper, 2));
    painter.drawLine(QPointF(9, 5), QPointF(15, 11));
    painter.drawLine(QPointF(15, 5), QPointF(9, 11));
}

void drawGoto(QPainter &painter)
{
    // A jump: an arc from the left over to the right, ending in an arrowhead.
    painter.setPen(InkPen(kAccent, 1.75));
    painter.setBrush(Qt::NoBrush);
    QPainterPath jump;
    jump.moveTo(3, 14);
    jump.cubicTo(3, 1, 18, 1, 19, 9);
    painter.drawPath(jump);
    QPainterPath head;
    // The head's base runs from (15.5, 8.5) to (22.5, 8), around the arc's end at (19, 9), and its
    // point is at (19.25, 14), so the arrow points down.
    head.moveTo(19.25, 14);
    head.lineTo(15.5, 8.5);
    head.lineTo(22.5, 8);
    head.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(kAccent);
    painter.drawPath(head);
}

void drawLabel(QPainter &painter)
{
    // A tag with its hole and string.
    outline(painter, kSlot);
    const QPointF tag[] = {{8.5, 3.5}, {21.5, 3.5}, {21.5, 12.5}, {8.5, 12.5}, {4.5, 8}};
    // The tag's point is on the left at (4.5, 8); the hole is drawn next with the paper brush and
    // the same ink outline.
    painter.drawPolygon(tag, 5);
    painter.setBrush(kPaper);
    painter.drawEllipse(QPointF(9, 8), 1.5, 1.5);
    painter.setPen(InkPen(kAccent, 1.5));
    painter.drawLine(QPointF(12.5, 8), QPointF(19, 8));
}

void drawCall(QPainter &painter)
{
    // An arrow into a block between brackets, and back out below it.
    painter.setPen(InkPen(kInk, 1.5));
    painter.setBrush(Qt::NoBrush);
    const QPointF open[] = {{14, 1.5}, {11.5, 1.5}, {11.5, 14.5}, {14, 14.5}};
    const QPointF close[] = {{19, 1.5}, {21.5, 1.5}, {21.5, 14.5}, {19, 14.5}};
    // Two bracket shapes face each other, spanning x 11.5 to 14 and x 19 to 21.5.
    painter.drawPolyline(open, 4);
    painter.drawPolyline(close, 4);
    // One arrow runs in at y 5 to the space between the brackets; the other comes back out to the
    // left at y 11.
    drawArrow(painter, QPointF(1.5, 5), QPointF(17.5, 5), kAccent);
    drawArrow(painter, QPointF(17.5, 11), QPointF(2, 11), kAccent);
}

void drawUpdateView(QPainter &painter)
{
    // A screen whose picture is drawn again.
    outline(painter, kPaper);
    painter.drawRect(QRectF(2.5, 1.5, 19, 11));
    painter.drawLine(QPointF(9, 14.5), QPointF(15, 14.5));
    painter.setPen(InkPen(kAccent, 1.5));
    painter.setBrush(Qt::NoBrush);
    // drawArc takes angles in sixteenths of a degree. The arc starts at 30 degrees and runs 270
    // degrees anticlockwise, which leaves a quarter-circle gap on the right; the arrowhead drawn
    // below sits near the arc's start and points left.
    painter.drawArc(QRectF(8.5, 3.5, 7, 7), 30 * 16, 270 * 16);
    QPainterPath head;
    head.moveTo(16.75, 3);
    head.lineTo(16.75, 7.5);
    head.lineTo(12.5, 5);
    head.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(kAccent);
    painter.drawPath(head);
}

void drawSay(QPainter &painter)
{
    // A speech balloon with two lines of text.
    outline(painter, kPaper);
    QPainterPath balloon;
    balloon.addRoundedRect(QRectF(2.5, 1.5, 19, 10), 3, 3);
    QPainterPath tail;
    tail.moveTo(6, 11);
    tail.lineTo(5, 15);
    tail.lineTo(11, 11);
    tail.closeSubpath();
    // Uniting the balloon and the tail gives one outline, with no line drawn across where the tail
    // joins the balloon.
    painter.drawPath(balloon.united(tail));
    painter.setPen(InkPen(kAccent, 1.5));
    painter.drawLine(QPointF(6, 5), QPointF(18, 5));
    painter.drawLine(QPointF(6, 8), QPointF(14, 8));
}

void drawMark2d(QPainter &painter)
{
    // A 10 x 10 Data Matrix: solid left and bottom edges, alternating top and right edges,
    // and data modules inside.
    constexpr int kModules = 10;
    constexpr qreal kModule = 1.4;
    constexpr qreal left = 5, top = 1;
    // Each row word holds ten bits: the highest (bit 9) is column 0 and the lowest is column 9. A
    // set bit draws one 1.4-unit module.
    constexpr std::array<unsigned, kModules> rows = {0x2aa, 0x313, 0x2ca, 0x365, 0x2b2, 0x39b, 0x246, 0x3b1,
                                                     0x26c, 0x3ff};
    painter.setPen(Qt::NoPen);
    painter.setBrush(kInk);
    for (int row = 0; row < kModules; ++row)
        for (int column = 0; column < kModules; ++column)
            if (((rows[std::size_t(row)] >> (kModules - 1 - column)) & 1) != 0)
                painter.drawRect(QRectF(left + column * kModule, top + row * kModule, kModule, kModule));
}

void drawImage(QPainter &painter, int index)
{
    // Index 12 has no case and falls to default, like any other unlisted index, so nothing is
    // drawn for it.
    switch (index) {
    case 0: drawFolder(painter, false); break;
    case 1: drawFolder(painter, true); break;
    case 2: drawMarkText(painter); break;
    case 3: drawMarkLogo(painter); break;
    case 4: drawPathThru(painter); break;
    case 5: drawConnector(painter, true); break;
    case 6: drawConnector(painter, false); break;
    case 7: drawDelay(painter); break;
    case 8: drawIf(painter); break;
    case 9: drawPutVariable(painter); break;
    case 10: drawMatrix(painter); break;
    case 11: drawGetVariable(painter); break;
    case 13: drawBuffer(painter); break;
    case 14: drawTable(painter); break;
    case 15: drawDataFile(painter); break;
    case 16: drawVariable(painter); break;
    case 17: drawError(painter); break;
    case 18: drawGoto(painter); break;
    case 19: drawLabel(painter); break;
    case 20: drawCall(painter); break;
    case 21: drawUpdateView(painter); break;
    case 22: drawSay(painter); break;
    case 23: drawMark2d(painter); break;
    default: break;
    }
}

} // namespace

QIcon TreeImage(int index)
{
    // Indexes outside 0 to kTreeImageCount - 1 return a null icon without drawing. The lambda
    // captures index by value.
    if (index < 0 || index >= kTreeImageCount)
        return {};
    return DrawnIcon(kTreeImageSize, [index](QPainter &painter) { drawImage(painter, index); });
}

} // namespace shell
