#pragma once

#include <QSplitter>

namespace shell {

// The main window's three columns: the job tree, the buffer list and the preview. The tree and
// the buffer list keep their widths when the window is resized; the preview takes the rest,
// but keeps at least a third of the splitter from the tree (FittedTreeWidth), so that a window
// made narrow, or opened on a smaller screen than its layout was saved on, still shows it.
// The buffer list, while it is shown, stands in the tree's place (the tree column shrinks to
// nothing); the main window keeps the tree's width for when the list closes. UI thread only.
class CKavelSplitter : public QSplitter {
public:
    explicit CKavelSplitter(QWidget *parent);

    // Adds the preview's pane as the last column, which never collapses and takes the window's
    // growth; the tree and the buffer list must have been added before.
    void AddPreview(QWidget *pane);

    // The columns' widths together.
    int Total() const;
    // The buffer list's width while it stands in the tree's place; 0 while it is hidden.
    void SetBufferWidth(int width) { m_nBufferWidth = width; }
    // Lays the columns out across `total`: the buffer list, while it is shown, or else the tree
    // (`treeWidth` wide) gets its width, the other of the two none, and the preview the rest
    // (at least 1).
    void RecalcLayout(int treeWidth, int total);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int m_nBufferWidth = 0;
};

} // namespace shell
