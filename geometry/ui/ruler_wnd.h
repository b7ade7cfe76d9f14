#pragma once

#include "geometry/ruler_ticks.h"

#include <QSize>
#include <QWidget>

#include <vector>

namespace model {
class CKavelDoc;
}

class QPainter;

namespace geometry::ui {

// The rulers of the job view: the pane that holds the view, drawing a strip along its top and
// one along its left, marked in field units over the part of the field the view shows, with
// ticks that follow the zoom. The view covers the pane but the two strips. The mapping comes
// from the document as the view last wrote it. UI thread.
class CRulerWnd : public QWidget {
    Q_OBJECT
public:
    explicit CRulerWnd(model::CKavelDoc &doc, QWidget *parent = nullptr);

    // Measures the widest label the field sizes need and sets the strip width from it.
    void UpdateMetrics();
    // The width of each strip in pixels: the widest label plus 12.
    int StripWidth() const { return m_nWidth; }
    QSize LabelSize() const { return m_sizeText; }

    // The widget placed over the pane but the strips (the job view).
    void SetContent(QWidget *content);

    // The ticks of the top (`horizontal`) or left strip as the next paint draws them.
    std::vector<RulerTick> Ticks(bool horizontal) const;
    // Repaints the two strips (the view scrolled, zoomed or drew again).
    void UpdateStrips();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The client rectangle cut down to the part that shows the field.
    QRect fieldClient() const;
    // The field positions (16.16) of the strip's ends.
    std::pair<model::Fixed16, model::Fixed16> fieldSpan(bool horizontal) const;
    // The strip coordinate of the field position `t` (X for the top strip, Y for the left one).
    int stripPosition(model::Fixed16 t, bool horizontal) const;
    void layoutContent();
    // Draws the ticks and labels of the top (`horizontal`) or left strip with `painter`.
    void DrawRulerTicks(QPainter &painter, bool horizontal) const;

    model::CKavelDoc &m_doc;
    QWidget *m_content = nullptr;
    int m_nWidth = 12;
    QSize m_sizeText;
};

} // namespace geometry::ui
