#pragma once

#include <QPushButton>

namespace geometry::ui {

// The small button of the mark dialogs that starts picking a position in the job view: a
// press is handled as any button's press, then PickPosition is emitted once, with the mouse
// given up so that the view can capture it for the pick.
class CAlignBtn : public QPushButton {
    Q_OBJECT
public:
    static constexpr int kControlId = 1158;
    explicit CAlignBtn(QWidget *parent = nullptr);

signals:
    void PickPosition();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace geometry::ui
