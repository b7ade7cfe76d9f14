#pragma once

#include "shell/frame_view.h"

#include <QStatusBar>

#include <array>

class QLabel;

namespace shell {

// The main window's status bar: twelve panes (see StatusPane). The panes "000", "CW", "CCW",
// "UP" and "DN" are buttons: pressing one reports the pane and whether Ctrl was held; while
// it is held it looks pressed, and releasing the mouse anywhere reports the release. The
// position panes W, Z and XY are never narrower than their widest text in the bar's font. The
// message pane is never narrower than 100 pixels and has room for the widest message known
// before it comes (a command's prompt) whenever the machine status pane can make way: as the
// window narrows, the message pane gives up its spare width, then the status pane down to its
// longest state text, and the message pane last (StatusPaneWidths). On a window too narrow for
// every pane in one row, the panes from Z on take a second row. The count pane always shows its
// whole text.
class CKavelStatus : public QStatusBar {
    Q_OBJECT
public:
    explicit CKavelStatus(QWidget *parent = nullptr);

    void SetPaneText(int pane, const QString &text);
    QString PaneText(int pane) const;
    void SetFaultColour(FaultColour colour);
    FaultColour Colour() const { return m_colour; }
    // The widget of a pane (tests press on it).
    QLabel *Pane(int pane) const { return m_panes[std::size_t(pane)]; }
    // The width the widest text of a position pane (W, Z, XY) needs in the bar's font; 0 for
    // the other panes.
    int WidestTextWidth(int pane) const;

    // Timer id of a running jog, 0 = none.
    int m_nTimer = 0;

signals:
    void panePressed(int pane, bool ctrl);
    void paneReleased();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setPopOut(QLabel *pane, bool popOut);
    // The panes' widths from the bar's font.
    void sizePanes();

    std::array<QLabel *, PANE_COUNT_ALL> m_panes{};
    int m_nPressed = -1;
    FaultColour m_colour = FaultColour::Normal;
};

} // namespace shell
