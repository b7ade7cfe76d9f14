#include "shell/ui/kavel_status.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

namespace shell {

namespace {

struct PaneLayout {
    const char16_t *text;
    int width;
    bool button;
};

// Initial texts and widths of the panes, in pane order.
constexpr PaneLayout kPanes[PANE_COUNT_ALL] = {
    {u"", 100, false},
    {u"Disabled", 240, false},
    {u"     0 of      0", 80, false},
    {u"000", 40, true},
    {u"W:   0.00", 50, false},
    {u"CW", 40, true},
    {u"CCW", 40, true},
    {u"Z:   0.00", 50, false},
    {u"UP", 40, true},
    {u"DN", 40, true},
    {u"XY:   0   ,0", 85, false},
    {u"USB Fault: 0", 100, false},
};

} // namespace

CKavelStatus::CKavelStatus(QWidget *parent) : QStatusBar(parent)
{
    setObjectName(QStringLiteral("statusBar"));
    for (int i = 0; i < PANE_COUNT_ALL; ++i) {
        const PaneLayout &layout = kPanes[i];
        auto *pane = new QLabel(QString::fromUtf16(layout.text), this);
        pane->setObjectName(QStringLiteral("pane%1").arg(i));
        pane->setMinimumWidth(layout.width);
        pane->setAlignment(layout.button ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
        if (layout.button) {
            setPopOut(pane, true);
            pane->installEventFilter(this);
        } else {
            pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        }
        if (i == PANE_MESSAGE)
            addWidget(pane, 1);
        else
            addPermanentWidget(pane);
        m_panes[std::size_t(i)] = pane;
    }
}

void CKavelStatus::SetPaneText(int pane, const QString &text)
{
    if (pane >= 0 && pane < PANE_COUNT_ALL)
        m_panes[std::size_t(pane)]->setText(text);
}

QString CKavelStatus::PaneText(int pane) const
{
    return pane >= 0 && pane < PANE_COUNT_ALL ? m_panes[std::size_t(pane)]->text() : QString();
}

void CKavelStatus::SetFaultColour(FaultColour colour)
{
    m_colour = colour;
    switch (colour) {
    case FaultColour::Normal: setStyleSheet({}); break;
    case FaultColour::Yellow: setStyleSheet(QStringLiteral("QStatusBar { background: rgb(255, 255, 0); }")); break;
    case FaultColour::Red: setStyleSheet(QStringLiteral("QStatusBar { background: rgb(255, 0, 0); }")); break;
    }
}

void CKavelStatus::setPopOut(QLabel *pane, bool popOut)
{
    pane->setFrameStyle(QFrame::Panel | (popOut ? QFrame::Raised : QFrame::Sunken));
    pane->setLineWidth(popOut ? 2 : 1);
}

bool CKavelStatus::eventFilter(QObject *watched, QEvent *event)
{
    auto *pane = qobject_cast<QLabel *>(watched);
    if (!pane)
        return QStatusBar::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        for (int i = 0; i < PANE_COUNT_ALL; ++i) {
            if (m_panes[std::size_t(i)] != pane)
                continue;
            m_nPressed = i;
            setPopOut(pane, false);
            emit panePressed(i, mouse->modifiers().testFlag(Qt::ControlModifier));
            return true;
        }
    }
    // The label grabs the mouse while a button is held, so the release comes here wherever
    // it happens.
    if (event->type() == QEvent::MouseButtonRelease && m_nPressed >= 0) {
        for (int i = 0; i < PANE_COUNT_ALL; ++i)
            if (kPanes[i].button)
                setPopOut(m_panes[std::size_t(i)], true);
        m_nPressed = -1;
        emit paneReleased();
        return true;
    }
    return QStatusBar::eventFilter(watched, event);
}

} // namespace shell
