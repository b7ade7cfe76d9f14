#pragma once

#include <QLayout>
#include <QList>

namespace shell {

// A layout that sets its widgets side by side across its width, each as wide as
// StatusPaneWidths makes it from the widget's least width (its minimum size) and preferred width
// (its size hint), the first widget standing for the message pane. When the least widths do not
// fit in one row, the widgets from `wrapAt` on go to a second row below, each as wide as it asks,
// so that on a narrow window every widget stays whole and the first row's first widget has the
// room the others leave there. Its size hint is one row of the preferred widths, its minimum the
// wider of the two rows of least widths, and its height for a width one or two rows.
class PaneRow : public QLayout {
public:
    PaneRow(QWidget *parent, int wrapAt);
    ~PaneRow() override;
    PaneRow(const PaneRow &) = delete;
    PaneRow &operator=(const PaneRow &) = delete;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

private:
    int gap() const;
    // The widgets [first, last) side by side: their widths and gaps, and the tallest of them.
    QSize total(QSize (QLayoutItem::*size)() const, qsizetype first, qsizetype last) const;
    // The index of the second row's first widget in `width` (the margins taken off); count()
    // when one row holds them all.
    qsizetype wrapIndex(int width) const;
    void layRow(qsizetype first, qsizetype last, const QRect &area);

    QList<QLayoutItem *> m_items;
    int m_nWrapAt;
};

} // namespace shell
