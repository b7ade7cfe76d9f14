#include "shell/ui/pane_row.h"

#include "shell/status_pane_widths.h"

#include <algorithm>
#include <vector>

namespace shell {

PaneRow::PaneRow(QWidget *parent) : QLayout(parent)
{
    setContentsMargins(QMargins());
}

PaneRow::~PaneRow()
{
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
    return m_items.value(index);
}

QLayoutItem *PaneRow::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations PaneRow::expandingDirections() const
{
    return Qt::Horizontal;
}

QSize PaneRow::sizeHint() const
{
    return total(&QLayoutItem::sizeHint);
}

QSize PaneRow::minimumSize() const
{
    return total(&QLayoutItem::minimumSize);
}

void PaneRow::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect area = contentsRect();
    std::vector<PaneRoom> rooms;
    for (const QLayoutItem *item : m_items)
        rooms.push_back({item->minimumSize().width(), item->sizeHint().width()});
    const std::vector<int> widths = StatusPaneWidths(area.width() - gap() * std::max(0, count() - 1), rooms);
    int x = area.left();
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const int width = widths[std::size_t(i)];
        m_items[i]->setGeometry(QRect(x, area.top(), width, area.height()));
        x += width + gap();
    }
}

int PaneRow::gap() const
{
    return std::max(0, spacing());
}

QSize PaneRow::total(QSize (QLayoutItem::*size)() const) const
{
    int width = gap() * std::max(0, count() - 1);
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        const QSize one = (item->*size)();
        width += one.width();
        height = std::max(height, one.height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

} // namespace shell
