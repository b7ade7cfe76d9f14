#include "shell/ui/job_tree_view.h"

#include "model/kavel_doc.h"

#include <QHeaderView>

namespace shell {

JobTreeView::JobTreeView(model::CKavelDoc &doc, QWidget *parent) : QTreeView(parent), m_doc(doc)
{
    setObjectName(QStringLiteral("jobTree"));
    model::CKavelTree *tree = doc.GetTreeView();
    setModel(tree);
    header()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);

    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, tree](const QModelIndex &current) {
                tree->SetSelectedItem(tree->ItemOf(current));
                m_doc.UpdateAllViews();
            });
    connect(this, &QTreeView::expanded, this, [tree](const QModelIndex &index) {
        if (!tree->IsExpanded(tree->ItemOf(index)))
            tree->SetExpanded(tree->ItemOf(index), true);
    });
    connect(this, &QTreeView::collapsed, this, [tree](const QModelIndex &index) {
        if (tree->IsExpanded(tree->ItemOf(index)))
            tree->SetExpanded(tree->ItemOf(index), false);
    });
    // The tree expands entries itself (a container gets its first child, a document is read).
    connect(tree, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &parent, int first, int last) { syncExpansion(parent, first, last); });
    connect(tree, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                syncExpansion(topLeft.parent(), topLeft.row(), bottomRight.row());
            });
    connect(tree, &QAbstractItemModel::modelReset, this,
            [this, tree] { syncExpansion({}, 0, tree->rowCount() - 1); });
    connect(tree, &model::CKavelTree::rootSelected, this,
            [this](const QModelIndex &root) { setCurrentIndex(root); });
}

void JobTreeView::syncExpansion(const QModelIndex &parent, int first, int last)
{
    const model::CKavelTree *tree = m_doc.GetTreeView();
    if (parent.isValid() && tree->IsExpanded(tree->ItemOf(parent)) && !isExpanded(parent))
        expand(parent);
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = tree->index(row, 0, parent);
        if (!index.isValid())
            continue;
        const bool expandedInTree = tree->IsExpanded(tree->ItemOf(index));
        if (expandedInTree != isExpanded(index))
            setExpanded(index, expandedInTree);
        if (tree->rowCount(index) > 0)
            syncExpansion(index, 0, tree->rowCount(index) - 1);
    }
}

} // namespace shell
