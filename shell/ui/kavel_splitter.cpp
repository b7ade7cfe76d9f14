/*
 * Splits the main window into the tree, buffer-list and preview columns. Only the last column, the
 * preview, stretches. A resize refits the tree through FittedTreeWidth while the buffer list is
 * hidden, and RecalcLayout hands the whole width to whichever of tree or buffer list is showing.
 */
#include "shell/ui/kavel_splitter.h"

#include "shell/tree_width.h"

#include <algorithm>

namespace shell {

CKavelSplitter::CKavelSplitter(QWidget *parent)
    : QSplitter(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("splitter"));
}

void CKavelSplitter::AddPreview(QWidget *pane)
{
    addWidget(pane);
    // The preview is the last column, so every column before it gets stretch 0.
    const int preview = count() - 1;
    setCollapsible(preview, false);
    for (int column = 0; column < preview; ++column)
        setStretchFactor(column, 0);
    setStretchFactor(preview, 1);
}

int CKavelSplitter::Total() const
{
    int total = 0;
    for (const int width : sizes())
        total += width;
    return total;
}

void CKavelSplitter::resizeEvent(QResizeEvent *event)
{
    QSplitter::resizeEvent(event);
    // Nothing is done while the buffer list stands in the tree's place, or before all three
    // columns exist, since sizes()[0] needs them.
    if (m_nBufferWidth > 0 || count() < 3)
        return;
    const int tree = sizes()[0];
    const int total = Total();
    if (const int fitted = FittedTreeWidth(tree, total); fitted != tree)
        RecalcLayout(fitted, total);
}

void CKavelSplitter::RecalcLayout(int treeWidth, int total)
{
    // For example, total 800 with a buffer width of 200 gives {0, 200, 600}.
    if (m_nBufferWidth > 0)
        setSizes({0, m_nBufferWidth, std::max(1, total - m_nBufferWidth)});
    else
        setSizes({treeWidth, 0, std::max(1, total - treeWidth)});
}

} // namespace shell
