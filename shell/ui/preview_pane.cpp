#include "shell/ui/preview_pane.h"

#include "model/kavel_doc.h"
#include "model/preview_painter.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace shell {

namespace {

class QtPreviewPainter : public model::PreviewPainter {
public:
    explicit QtPreviewPainter(QPainter &painter) : m_painter(painter) {}
    void DrawPolyline(std::span<const QPoint> points) override
    {
        m_painter.drawPolyline(points.data(), int(points.size()));
    }
    void DrawRect(const QRect &rect) override { m_painter.drawRect(rect); }

private:
    QPainter &m_painter;
};

} // namespace

PreviewPane::PreviewPane(model::CKavelDoc &doc, QWidget *parent) : QWidget(parent), m_doc(doc)
{
    setObjectName(QStringLiteral("preview"));
    setMouseTracking(true);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setMinimumSize(100, 100);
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
    const int stepX = std::max(1, std::abs(g.stepX));
    const int stepY = std::max(1, std::abs(g.stepY));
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
    mapField();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const model::MachineGeometry &g = m_doc.Geometry();
    const QRect field = m_doc.MachineToViewRect(QRect(0, 0, std::abs(g.stepX), std::abs(g.stepY)), true);
    painter.setPen(QPen(Qt::gray, 1, Qt::DashLine));
    painter.drawRect(field.normalized());

    painter.setPen(QPen(palette().color(QPalette::Text), 1));
    QtPreviewPainter preview(painter);
    m_doc.GetTreeView()->DrawJob(preview, &m_doc);

    const QPoint head = m_doc.MachineToView(QPoint(m_head[0], m_head[1]), true);
    painter.setPen(QPen(Qt::red, 1));
    painter.drawLine(head - QPoint(6, 0), head + QPoint(6, 0));
    painter.drawLine(head - QPoint(0, 6), head + QPoint(0, 6));
}

void PreviewPane::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint machine = m_doc.ViewToMachine(event->position().toPoint(), true);
    m_doc.SetMousePoint(machine);
    emit mouseMoved(machine);
    QWidget::mouseMoveEvent(event);
}

} // namespace shell
