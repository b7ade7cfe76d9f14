/*
 * A modal dialog shows a node's type code and parameter string in two line edits. Each widget
 * carries its control id as a property. BaseSeqDialogEditor runs the dialog and writes the edited
 * values back only when it closes with OK.
 */
#include "model/ui/base_seq_dialog.h"

#include "model/ui/dialog_buttons.h"
#include "platform/ui/control_id.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace model::ui {

BaseSeqDialog::BaseSeqDialog(int type, const QString &text, QWidget *parent)
    : QDialog(parent), m_function(new QLineEdit(QString::number(type), this)), m_parms(new QLineEdit(text, this))
{
    setWindowTitle(QStringLiteral("Base Seq"));
    setProperty(platform::kIdProperty, kTemplateId);
    m_function->setProperty(platform::kIdProperty, kFunctionId);
    // The validator lets the user type only integer text, but it still accepts partial input such
    // as an empty field or a lone "-", so accept has to check the value again.
    m_function->setValidator(new QIntValidator(m_function));
    m_parms->setProperty(platform::kIdProperty, kParmsId);

    auto *buttons = OkCancelButtons(this);

    auto *layout = new QFormLayout(this);
    layout->addRow(new QLabel(QStringLiteral("Function"), this), m_function);
    layout->addRow(new QLabel(QStringLiteral("Parms"), this), m_parms);
    layout->addRow(buttons);
}

int BaseSeqDialog::Type() const
{
    // Returns 0 when the text does not read as an integer; accept keeps such text from closing the
    // dialog with OK.
    return m_function->text().trimmed().toInt();
}

QString BaseSeqDialog::Text() const
{
    return m_parms->text();
}

void BaseSeqDialog::accept()
{
    bool ok = false;
    m_function->text().trimmed().toInt(&ok);
    // The dialog stays open with the bad type code selected, so the user can type over it.
    if (!ok) {
        m_function->setFocus();
        m_function->selectAll();
        return;
    }
    QDialog::accept();
}

bool BaseSeqDialogEditor::EditBaseSeq(int &type, QString &text)
{
    BaseSeqDialog dialog(type, text);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // On Cancel both arguments keep their old values; they change only after OK.
    type = dialog.Type();
    text = dialog.Text();
    return true;
}

} // namespace model::ui
