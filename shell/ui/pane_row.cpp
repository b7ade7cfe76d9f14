/*
 * Lays out status-bar panes in one row or, when their least widths do not fit, in two. wrapIndex
 * decides the split from the summed minimum widths. setGeometry then hands each row to layRow,
 * which asks StatusPaneWidths for widths that share the row's room less its gaps. total measures
 * any range of items with either QLayoutItem size getter, adding gaps and margins and taking the
 * tallest height, and every size answer is built from it.
 */
#include "shell/ui/pane_row.h"

#include "shell/status_pane_widths.h"

#include <algorithm>
#include <vector>

namespace shell {

PaneRow::PaneRow(QWidget *parent, int wrapAt) : QLayout(parent), m_nWrapAt(wrapAt)
{
    setContentsMargins(QMargins());
}

PaneRow::~PaneRow()
{
    // The layout owns its items and deletes them here; takeAt hands an item's ownership back to
    // its caller.
    qDeleteAll(m_items);
}

void PaneRow::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int PaneRow::count() const
{
    return int(m_items.size());
}

QLayoutItem *PaneRow::itemAt(int index) const
{
    // QList::value yields null for an out-of-range index, which is what QLayout expects of itemAt.
    return m_items.value(index);
}

QLayoutItem *PaneRow::takeAt(int index)
{
    // An out-of-range index takes nothing and returns null, leaving the list untouched.
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations PaneRow::expandingDirections() const
{
    return Qt::Horizontal;
}

QSize PaneRow::sizeHint() const
{
    return total(&QLayoutItem::sizeHint, 0, count());
}

QSize PaneRow::minimumSize() const
{
    // wrapAt is clamped, so a value beyond the item count means an empty second row.
    const qsizetype wrap = std::clamp<qsizetype>(m_nWrapAt, 0, count());
    const QSize first = total(&QLayoutItem::minimumSize, 0, wrap);
    const QSize second = total(&QLayoutItem::minimumSize, wrap, count());
    return {std::max(first.width(), second.width()), std::max(first.height(), second.height())};
}

bool PaneRow::hasHeightForWidth() const
{
    return true;
}

int PaneRow::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // total adds the margins to each row it measures, so the second row's margins are taken off
    // below. The two stacked rows then share one set of margins.
    const qsizetype wrap = wrapIndex(width - margins.left() - margins.right());
    const int first = total(&QLayoutItem::sizeHint, 0, wrap).height();
    if (wrap == count())
        return first;
    return first + gap() + total(&QLayoutItem::sizeHint, wrap, count()).height() - margins.top() - margins.bottom();
}

void PaneRow::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect area = contentsRect();
    const qsizetype wrap = wrapIndex(area.width());
    if (wrap == count()) {
        layRow(0, count(), area);
        return;
    }
    // The first row is as tall as its tallest size hint, margins removed, because area already
    // lies inside them.
    const int firstHeight = total(&QLayoutItem::sizeHint, 0, wrap).height() - contentsMargins().top()
                          - contentsMargins().bottom();
    const int secondTop = area.top() + firstHeight + gap();
    layRow(0, wrap, QRect(area.left(), area.top(), area.width(), firstHeight));
    // The second row's widgets are no wider than they ask; the first row's first widget takes
    // what is left there.
    const int second = std::min(area.width(), total(&QLayoutItem::sizeHint, wrap, count()).width());
    // The second row gets all the height that is left, clamped at zero when the first row already
    // fills the rect.
    layRow(wrap, count(), QRect(area.left(), secondTop, second, std::max(0, area.bottom() + 1 - secondTop)));
}

void PaneRow::layRow(qsizetype first, qsizetype last, const QRect &area)
{
    std::vector<PaneRoom> rooms;
    for (qsizetype i = first; i < last; ++i)
        rooms.push_back({m_items[i]->minimumSize().width(), m_items[i]->sizeHint().width()});
    // The n - 1 gaps between n widgets come off the width first: 3 widgets with spacing 4 leave
    // area.width() - 8 to share.
    const std::vector<int> widths =
        StatusPaneWidths(area.width() - gap() * std::max<int>(0, int(last - first) - 1), rooms);
    int x = area.left();
    for (qsizetype i = first; i < last; ++i) {
        const int width = widths[std::size_t(i - first)];
        m_items[i]->setGeometry(QRect(x, area.top(), width, area.height()));
        x += width + gap();
    }
}

qsizetype PaneRow::wrapIndex(int width) const
{
    const QMargins margins = contentsMargins();
    const int least = total(&QLayoutItem::minimumSize, 0, count()).width() - margins.left() - margins.right();
    // When all least widths fit, count() means one row; otherwise the split falls at wrapAt,
    // clamped to the item count.
    return least <= width ? count() : std::clamp<qsizetype>(m_nWrapAt, 0, count());
}

int PaneRow::gap() const
{
    // A negative spacing counts as no gap, so widths never grow from it.
    return std::max(0, spacing());
}

QSize PaneRow::total(QSize (QLayoutItem::*size)() const, qsizetype first, qsizetype last) const
{
    // n items have n - 1 gaps between them; an empty or one-item range has none.
    int width = gap() * std::max<int>(0, int(last - first) - 1);
    int height = 0;
    for (qsizetype i = first; i < last; ++i) {
        const QSize one = (m_items[i]->*size)();
        width += one.width();
        height = std::max(height, one.height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

} // namespace shell
