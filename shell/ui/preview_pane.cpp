/*
 * Draws the preview. paintEvent re-derives the document's machine-to-view mapping from the pane's
 * current size, outlines the field, and lets the tree view draw the job through a QPainter-backed
 * PreviewPainter. It then draws the head marker as a cross on top. mouseMoveEvent converts the
 * pointer with that same stored mapping, records the point in the document and emits it. The
 * document's update and zoom-reset signals repaint the pane.
 */
#include "shell/ui/preview_pane.h"

#include "model/kavel_doc.h"
#include "model/preview_painter.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace shell {

namespace {

// The preview's pens on a QPainter: marking strokes in the text colour, travel dotted, the
// tracker of a selected mark in blue.
class QtPreviewPainter : public model::PreviewPainter {
public:
    QtPreviewPainter(QPainter &painter, const QColor &text) : m_painter(painter), m_text(text) {}
    void SetPen(model::PreviewPen pen) override
    {
        switch (pen) {
        case model::PreviewPen::Mark: m_painter.setPen(QPen(m_text, 1)); break;
        case model::PreviewPen::Travel: m_painter.setPen(QPen(Qt::gray, 1, Qt::DotLine)); break;
        case model::PreviewPen::TrackerBorder: m_painter.setPen(QPen(Qt::blue, 1, Qt::DashLine)); break;
        case model::PreviewPen::TrackerHandle:
        case model::PreviewPen::TrackerLine: m_painter.setPen(QPen(Qt::blue, 1)); break;
        case model::PreviewPen::Feedback: m_painter.setPen(QPen(Qt::darkGray, 1, Qt::DashLine)); break;
        }
        // The brush follows the pen's colour so that dots come out filled in it.
        m_painter.setBrush(m_painter.pen().color());
    }
    void DrawPolyline(std::span<const QPoint> points) override
    {
        m_painter.drawPolyline(points.data(), int(points.size()));
    }
    void DrawRect(const QRect &rect) override
    {
        // The brush is dropped for the outline and put back afterwards, so later dots stay filled.
        const QBrush brush = m_painter.brush();
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawRect(rect);
        m_painter.setBrush(brush);
    }
    void DrawDot(QPoint centre, int radiusX, int radiusY) override
    {
        m_painter.drawEllipse(centre, radiusX, radiusY);
    }

private:
    QPainter &m_painter;
    QColor m_text;
};

} // namespace

PreviewPane::PreviewPane(model::CKavelDoc &doc, QWidget *parent) : QWidget(parent), m_doc(doc)
{
    setObjectName(QStringLiteral("preview"));
    setMouseTracking(true);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setMinimumSize(100, 100);
    // qOverload picks the argument-free update() among QWidget's overloads.
    connect(&doc, &model::CKavelDoc::viewsUpdateRequested, this, qOverload<>(&QWidget::update));
    connect(&doc, &model::CKavelDoc::previewZoomResetRequested, this, &PreviewPane::ZoomReset);
}

void PreviewPane::MoveHeadMarker(int x, int y, int z, int w)
{
    m_head = {x, y, z, w};
    update();
}

void PreviewPane::ZoomReset()
{
    mapField();
    update();
}

void PreviewPane::mapField()
{
    // The field keeps its aspect: the longer side fills the pane, less a margin.
    const model::MachineGeometry &g = m_doc.Geometry();
    // Steps are taken as absolute and at least 1, so a negative or zero field size neither divides
    // by zero nor flips the scale.
    const int stepX = std::max(1, std::abs(g.stepX));
    const int stepY = std::max(1, std::abs(g.stepY));
    // This leaves a 10-pixel margin each side. A 300 x 220 pane gives side 200, and a 4000 x 2000
    // step field scales by 200 / 4000 = 0.05 to a 200 x 100 view extent placed at (10, 10).
    const int side = std::max(1, std::min(width(), height()) - 20);
    const double scale = double(side) / std::max(stepX, stepY);
    m_doc.SetMachineExtent(QPoint(stepX, stepY));
    m_doc.SetMachineOrigin(QPoint(0, 0));
    m_doc.SetViewExtent(QPoint(std::max(1, int(stepX * scale)), std::max(1, int(stepY * scale))));
    m_doc.SetViewOrigin(QPoint(10, 10));
    m_doc.SetScrollPosition(QPoint(0, 0));
}

void PreviewPane::paintEvent(QPaintEvent *)
{
    // The mapping is re-derived on every paint, so a resize needs no separate handler, and any
    // extents or scroll set since are overwritten.
    mapField();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const model::MachineGeometry &g = m_doc.Geometry();
    const QRect field = m_doc.MachineToViewRect(QRect(0, 0, std::abs(g.stepX), std::abs(g.stepY)), true);
    painter.setPen(QPen(Qt::gray, 1, Qt::DashLine));
    painter.drawRect(field.normalized());

    QtPreviewPainter preview(painter, palette().color(QPalette::Text));
    preview.SetPen(model::PreviewPen::Mark);
    // The Mark pen is set first, so strokes drawn before any pen change use the palette's text
    // colour.
    m_doc.GetTreeView()->DrawJob(preview, &m_doc);

    painter.setBrush(Qt::NoBrush);
    // Only the first two head coordinates place the marker, a red cross 12 pixels across.
    const QPoint head = m_doc.MachineToView(QPoint(m_head[0], m_head[1]), true);
    painter.setPen(QPen(Qt::red, 1));
    painter.drawLine(head - QPoint(6, 0), head + QPoint(6, 0));
    painter.drawLine(head - QPoint(0, 6), head + QPoint(0, 6));
}

void PreviewPane::mouseMoveEvent(QMouseEvent *event)
{
    // The pointer is turned into machine steps through the mapping the last paint stored in the
    // document.
    const QPoint machine = m_doc.ViewToMachine(event->position().toPoint(), true);
    m_doc.SetMousePoint(machine);
    emit mouseMoved(machine);
    QWidget::mouseMoveEvent(event);
}

} // namespace shell
