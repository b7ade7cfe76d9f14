#pragma once

#include <QLayout>
#include <QList>

namespace shell {

// A layout that sets its widgets side by side across its width, each as wide as
// StatusPaneWidths makes it from the widget's least width (its minimum size) and preferred width
// (its size hint), the first widget standing for the message pane. Its minimum is the least
// widths together, its size hint the preferred ones, with the gaps between them.
class PaneRow : public QLayout {
public:
    explicit PaneRow(QWidget *parent);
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

private:
    int gap() const;
    QSize total(QSize (QLayoutItem::*size)() const) const;

    QList<QLayoutItem *> m_items;
};

} // namespace shell
