#pragma once

#include <QDialog>

class QLineEdit;

namespace datasources::ui {

// The in-place editor of one cell of the grid dialog (template 190): a popup without caption
// over the cell, holding only an edit (id 1031) that shows the text in red. Enter takes the
// text, Esc leaves the cell as it was.
class CGridEdit : public QDialog {
    Q_OBJECT

public:
    static constexpr int kEditId = 1031;

    // `cell` is in global (screen) coordinates: the popup covers it moved 2 pixels right, with
    // its top edge 2 pixels higher.
    CGridEdit(const QString &text, const QRect &cell, QWidget *parent = nullptr);

    QString Text() const;

private:
    QLineEdit *m_edit;
};

} // namespace datasources::ui
