#pragma once

#include <QPoint>
#include <QRect>

#include <span>

namespace model {

// Where the job nodes draw their preview. The preview view implements it over its painter;
// coordinates are view coordinates.
class PreviewPainter {
public:
    virtual ~PreviewPainter() = default;
    virtual void DrawPolyline(std::span<const QPoint> points) = 0;
    virtual void DrawRect(const QRect &rect) = 0;
};

} // namespace model
