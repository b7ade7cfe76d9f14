/*
 * Carries out the pane-cycling command. It finds which of the given panes holds the application's
 * focus widget, then walks round the list from there, skipping closed panes. It gives the focus to
 * the first open pane that has a widget able to take it.
 */
#include "shell/ui/pane_focus.h"

#include <QApplication>
#include <QWidget>

namespace shell {

namespace {

bool isOpen(const QWidget *pane)
{
    // A pane that a splitter has collapsed to zero width counts as closed even while it is
    // visible.
    return pane && pane->isVisible() && pane->width() > 0;
}

// The widget of `pane` that takes the focus: the pane itself or its first child that does.
QWidget *focusTarget(QWidget *pane)
{
    if (pane->focusPolicy() & Qt::TabFocus)
        return pane;
    for (QWidget *child : pane->findChildren<QWidget *>())
        if ((child->focusPolicy() & Qt::TabFocus) && child->isVisible() && child->isEnabled())
            return child;
    return nullptr;
}

} // namespace

QWidget *MovePaneFocus(std::span<QWidget *const> panes, bool backwards)
{
    const auto count = std::ptrdiff_t(panes.size());
    if (count == 0)
        return nullptr;
    const QWidget *focus = QApplication::focusWidget();
    std::ptrdiff_t current = -1;
    for (std::ptrdiff_t i = 0; i < count; ++i)
        if (panes[std::size_t(i)] && focus && (panes[std::size_t(i)] == focus || panes[std::size_t(i)]->isAncestorOf(focus)))
            current = i;
    const std::ptrdiff_t step = backwards ? -1 : 1;
    // The start sits one step before the first pane tried. With no focused pane, forwards starts
    // at count - 1 so the first step lands on 0, and backwards starts at 0 so it lands on count -
    // 1.
    std::ptrdiff_t at = current >= 0 ? current : (backwards ? 0 : count - 1);
    // count tries visit every pane once, the current one last, so a lone open pane gets its focus
    // back.
    for (std::ptrdiff_t tried = 0; tried < count; ++tried) {
        // Adding count keeps the remainder non-negative when stepping back from 0: with 3 panes,
        // (0 - 1 + 3) % 3 = 2.
        at = (at + step + count) % count;
        QWidget *pane = panes[std::size_t(at)];
        if (!isOpen(pane))
            continue;
        if (QWidget *target = focusTarget(pane)) {
            target->setFocus(Qt::OtherFocusReason);
            return pane;
        }
    }
    return nullptr;
}

} // namespace shell
