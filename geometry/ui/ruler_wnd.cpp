/*
 * Places the job view inside the pane, offset by the strip width on the left and top, and paints
 * the two ruler strips. UpdateMetrics sets the strip width from the width of the field's label
 * digits, and moves the content again when that width changes. Painting turns the visible view
 * span into field positions through the document, asks RulerTicks for ticks over it, and maps each
 * tick back into strip coordinates. The scroll position and view extent are read from the document
 * on each call and nothing here watches them, so the strips repaint only through UpdateStrips or
 * an ordinary paint.
 */
#include "geometry/ui/ruler_wnd.h"

#include "model/kavel_doc.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace geometry::ui {

namespace {

// The room added to the widest label for the ticks.
constexpr int kTickRoom = 12;

} // namespace

CRulerWnd::CRulerWnd(model::CKavelDoc &doc, QWidget *parent) : QWidget(parent), m_doc(doc)
{
    setObjectName(QStringLiteral("ruler"));
    UpdateMetrics();
}

void CRulerWnd::UpdateMetrics()
{
    const model::MachineGeometry &g = m_doc.Geometry();
    const int digits = RulerLabelDigits(g.FieldX, g.FieldY);
    const QFontMetrics metrics = fontMetrics();
    // The label box is the advance of that many zeros in the widget font; 4 digits, for example,
    // measures "0000". left() stops at six, so more digits still measure six.
    m_sizeText = QSize(metrics.horizontalAdvance(QStringLiteral("000000").left(digits)), metrics.height());
    const int width = m_sizeText.width() + kTickRoom;
    // Layout runs only when the width changes, since resizeEvent calls this on every resize and
    // then lays out by itself.
    if (width != m_nWidth) {
        m_nWidth = width;
        layoutContent();
    }
}

void CRulerWnd::SetContent(QWidget *content)
{
    m_content = content;
    layoutContent();
}

void CRulerWnd::layoutContent()
{
    // The content's top-left corner is at (strip width, strip width). The sizes are clamped at
    // zero, so a pane smaller than the strips gives the view an empty rectangle.
    if (m_content)
        m_content->setGeometry(m_nWidth, m_nWidth, std::max(0, width() - m_nWidth), std::max(0, height() - m_nWidth));
}

void CRulerWnd::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    UpdateMetrics();
    layoutContent();
}

void CRulerWnd::UpdateStrips()
{
    update(QRect(0, 0, width(), m_nWidth));
    update(QRect(0, 0, m_nWidth, height()));
}

QRect CRulerWnd::fieldClient() const
{
    // The ruler shows no more than the field.
    const QPoint extent = m_doc.ViewExtent();
    const QPoint scroll = m_doc.ScrollPosition();
    // Example: an extent of 800, a scroll of 300 and a widget 600 pixels wide give a width of 500,
    // so the ruler stops at the field's end. Once scrolled past the extent, the width is zero or
    // less and Ticks returns none.
    return QRect(0, 0, std::min(width(), extent.x() - scroll.x()), std::min(height(), extent.y() - scroll.y()));
}

std::pair<model::Fixed16, model::Fixed16> CRulerWnd::fieldSpan(bool horizontal) const
{
    const QRect client = fieldClient();
    const QPoint a = m_doc.ScrollPosition();
    const QPoint b = a + QPoint(client.width(), client.height());
    const QPoint fa = m_doc.MachineToFixed(m_doc.ViewToMachine(a, false));
    const QPoint fb = m_doc.MachineToFixed(m_doc.ViewToMachine(b, false));
    return horizontal ? std::pair(fa.x(), fb.x()) : std::pair(fa.y(), fb.y());
}

std::vector<RulerTick> CRulerWnd::Ticks(bool horizontal) const
{
    const QRect client = fieldClient();
    const int length = horizontal ? client.width() : client.height();
    if (length <= 0)
        return {};
    const auto [from, to] = fieldSpan(horizontal);
    return RulerTicks(from, to, length, m_sizeText);
}

int CRulerWnd::stripPosition(model::Fixed16 t, bool horizontal) const
{
    const QPoint machine = m_doc.FixedToMachine(horizontal ? QPoint(t, 0) : QPoint(0, t));
    const QPoint view = m_doc.MachineToView(machine, true);
    // The strip width is added because the content begins that far into the pane.
    return (horizontal ? view.x() : view.y()) + m_nWidth;
}

void CRulerWnd::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::WindowText));
    for (const bool horizontal : {false, true})
        DrawRulerTicks(painter, horizontal);
}

void CRulerWnd::DrawRulerTicks(QPainter &painter, bool horizontal) const
{
    const QFontMetrics metrics = fontMetrics();
    for (const RulerTick &tick : Ticks(horizontal)) {
        const int p = stripPosition(tick.position, horizontal);
        if (horizontal)
            painter.drawLine(p, m_nWidth, p, m_nWidth - tick.length);
        else
            painter.drawLine(m_nWidth, p, m_nWidth - tick.length, p);
        if (tick.label.isEmpty())
            continue;
        const int w = metrics.horizontalAdvance(tick.label);
        const int h = metrics.height();
        // On the top strip the label ends at the tick. On the left strip it sits just above the
        // tick, one pixel from the edge.
        const QRect box = horizontal ? QRect(p - w, 0, w, h) : QRect(1, p - h, w, h);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, tick.label);
    }
}

} // namespace geometry::ui
