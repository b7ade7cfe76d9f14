#pragma once

#include <QTreeView>

namespace model {
class CKavelDoc;
}

namespace shell {

// The job tree pane: a tree view over the document's job tree. Selecting an entry makes it
// the tree's selected entry and redraws the preview with its list; expanding and collapsing
// are kept in the tree (the folder images follow).
class JobTreeView : public QTreeView {
    Q_OBJECT
public:
    JobTreeView(model::CKavelDoc &doc, QWidget *parent = nullptr);

private:
    void syncExpansion(const QModelIndex &parent, int first, int last);

    model::CKavelDoc &m_doc;
};

} // namespace shell
