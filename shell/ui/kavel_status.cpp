#include "shell/ui/kavel_status.h"

#include "shell/message_pane.h"
#include "shell/ui/pane_row.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>

#include <algorithm>

namespace shell {

namespace {

struct PaneLayout {
    const char16_t *text;
    int width;              // the width the pane has when the window has room
    const char16_t *widest; // the widest text the pane shows, never cut; nullptr: none
    const char16_t *least;  // the text the pane shrinks to at most on a narrow window; nullptr: none
    bool button;
    bool whole = false;     // never narrower than the text it shows, whatever that is
};

// Initial texts and widths of the panes, in pane order. The positions are written with three
// decimals; four integer digits and a sign cover a field of any marking machine in inches or
// millimetres, and W is an angle in degrees. The machine's status pane gives up width first
// on a narrow window, down to its longest state text. The message pane is never narrower than
// its width and wants room for the widest message known before it comes (sizePanes). The
// count pane is as wide as its text needs when that is more than its width: the counts have
// no bound (Continuous mode counts on, the counter kept across runs too).
constexpr PaneLayout kPanes[PANE_COUNT_ALL] = {
    {u"", 100, nullptr, nullptr, false},
    {u"Disabled", 240, nullptr, u"Wait Trigger...", false},
    {u"     0 of      0", 80, nullptr, nullptr, false, true},
    {u"000", 40, nullptr, nullptr, true},
    {u"W:   0.00", 50, u"W -888.888", nullptr, false},
    {u"CW", 40, nullptr, nullptr, true},
    {u"CCW", 40, nullptr, nullptr, true},
    {u"Z:   0.00", 50, u"Z -8888.888", nullptr, false},
    {u"UP", 40, nullptr, nullptr, true},
    {u"DN", 40, nullptr, nullptr, true},
    {u"XY:   0   ,0", 85, u"XY -8888.888,-8888.888", nullptr, false},
    {u"USB Fault: 0", 100, nullptr, nullptr, false},
};

// A pane that is as wide as its layout asks when the window has room, and never narrower
// than its minimum, nor than its text when it keeps its text whole.
class PaneLabel : public QLabel {
public:
    using QLabel::QLabel;

    void SetWidths(int preferred, int minimum, bool whole)
    {
        m_preferred = preferred;
        m_minimum = minimum;
        m_whole = whole;
        updateGeometry();
    }
    // What the label needs for `text` in its font and frame.
    int WidthFor(const QString &text)
    {
        const QString shown = this->text();
        setText(text);
        const int width = QLabel::sizeHint().width();
        setText(shown);
        return width;
    }

    QSize sizeHint() const override
    {
        const QSize hint = QLabel::sizeHint();
        return {std::max({hint.width(), m_preferred, m_minimum}), hint.height()};
    }
    QSize minimumSizeHint() const override
    {
        const int least = m_whole ? std::max(m_minimum, QLabel::sizeHint().width()) : m_minimum;
        return {least, QLabel::minimumSizeHint().height()};
    }

private:
    int m_preferred = 0;
    int m_minimum = 0;
    bool m_whole = false;
};

} // namespace

CKavelStatus::CKavelStatus(QWidget *parent) : QStatusBar(parent)
{
    setObjectName(QStringLiteral("statusBar"));
    // One row holds every pane, so that the panes give up width in the order of
    // StatusPaneWidths rather than all at once. On a window too narrow for them all, Z, XY and
    // the fault pane go to a second row; the first, which then holds the wider half, narrows as
    // the one row did, so the message pane still gives way last.
    auto *row = new QWidget(this);
    auto *rowLayout = new PaneRow(row, PANE_Z);
    rowLayout->setSpacing(style()->layoutSpacing(QSizePolicy::Label, QSizePolicy::Label, Qt::Horizontal));
    for (int i = 0; i < PANE_COUNT_ALL; ++i) {
        const PaneLayout &layout = kPanes[i];
        auto *pane = new PaneLabel(QString::fromUtf16(layout.text), row);
        pane->setObjectName(QStringLiteral("pane%1").arg(i));
        pane->setAlignment(layout.button ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
        if (layout.button) {
            setPopOut(pane, true);
            pane->installEventFilter(this);
        } else if (i != PANE_MESSAGE) {
            // The message pane has no border.
            pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        }
        rowLayout->addWidget(pane);
        m_panes[std::size_t(i)] = pane;
    }
    addWidget(row, 1);
    sizePanes();
}

void CKavelStatus::sizePanes()
{
    for (int i = 0; i < PANE_COUNT_ALL; ++i) {
        const PaneLayout &layout = kPanes[i];
        auto *pane = static_cast<PaneLabel *>(m_panes[std::size_t(i)]);
        int minimum = layout.width;
        int preferred = layout.width;
        if (i == PANE_MESSAGE)
            for (const QString &message : KnownMessages())
                preferred = std::max(preferred, pane->WidthFor(message));
        else if (layout.widest)
            minimum = std::max(minimum, pane->WidthFor(QString::fromUtf16(layout.widest)));
        else if (layout.least)
            minimum = std::min(minimum, pane->WidthFor(QString::fromUtf16(layout.least)));
        pane->SetWidths(preferred, minimum, layout.whole);
    }
}

int CKavelStatus::WidestTextWidth(int pane) const
{
    if (pane < 0 || pane >= PANE_COUNT_ALL || !kPanes[pane].widest)
        return 0;
    return static_cast<PaneLabel *>(m_panes[std::size_t(pane)])->WidthFor(QString::fromUtf16(kPanes[pane].widest));
}

void CKavelStatus::changeEvent(QEvent *event)
{
    QStatusBar::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        sizePanes();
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
