/*
 * Builds a frameless popup dialog holding a single line edit over a grid cell. Its text is
 * selected and focused so that typing replaces it; Return accepts, and Text reads the edit back.
 */
#include "datasources/ui/grid_edit.h"

#include "platform/ui/control_id.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace datasources::ui {

CGridEdit::CGridEdit(const QString &text, const QRect &cell, QWidget *parent)
    : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint), m_edit(new QLineEdit(text, this))
{
    setProperty(platform::kIdProperty, 190);
    m_edit->setProperty(platform::kIdProperty, kEditId);
    m_edit->setToolTipDuration(30000);
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Text, QColor(255, 0, 0));
    m_edit->setPalette(palette);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit);
    // A 100x20 cell at (50, 80) gives a 100x22 popup at (52, 78).
    setGeometry(cell.adjusted(2, -2, 2, 0));
    m_edit->selectAll();
    m_edit->setFocus();
    connect(m_edit, &QLineEdit::returnPressed, this, &QDialog::accept);
}

QString CGridEdit::Text() const
{
    return m_edit->text();
}

} // namespace datasources::ui
