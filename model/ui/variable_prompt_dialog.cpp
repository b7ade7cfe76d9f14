/*
 * Shows a modeless prompt for a variable's value and reports the operator's answer once. accept
 * hands the typed text to AcceptVariablePrompt for the remembered tree item and reject calls
 * CancelVariablePrompt; both then call the stored callback before closing. The prompter creates
 * each dialog under the main window with delete-on-close.
 */
#include "model/ui/variable_prompt_dialog.h"

#include "model/ui/dialog_buttons.h"
#include "model/ui/language_ui.h"
#include "model/variables.h"
#include "platform/ui/control_id.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace model::ui {

// The variable is held by its TreeItem, which accept passes to AcceptVariablePrompt.
CVarPromptDlg::CVarPromptDlg(TreeItem variable, const QString &label, const QString &value,
                                           VariablePromptAnswer answered, QWidget *parent)
    : QDialog(parent), m_variable(variable), m_answered(std::move(answered)), m_value(new QLineEdit(value, this))
{
    setWindowTitle(QStringLiteral("Variable"));
    setProperty(platform::kIdProperty, kTemplateId);

    auto *labelText = new QLabel(this);
    labelText->setTextFormat(Qt::PlainText); // the job's prompt label is data, never markup
    labelText->setText(label);
    labelText->setProperty(platform::kIdProperty, kLabelId);
    m_value->setProperty(platform::kIdProperty, kValueId);

    auto *buttons = OkCancelButtons(this);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(labelText);
    layout->addWidget(m_value);
    layout->addWidget(buttons);
    TranslateDialog(g_language, this, kTemplateId);
}

void CVarPromptDlg::accept()
{
    AcceptVariablePrompt(m_variable, m_value->text());
    answer(true);
    QDialog::accept();
}

void CVarPromptDlg::reject()
{
    CancelVariablePrompt();
    answer(false);
    QDialog::reject();
}

void CVarPromptDlg::answer(bool accepted)
{
    // std::exchange empties m_answered before the call, so a second accept or reject, even from
    // inside the callback, finds it empty and calls nothing.
    if (const VariablePromptAnswer answered = std::exchange(m_answered, nullptr))
        answered(accepted);
}

VariablePromptDialogPrompter::VariablePromptDialogPrompter(QWidget *mainWindow) : m_mainWindow(mainWindow) {}

bool VariablePromptDialogPrompter::showVariablePrompt(CVar &variable, const QString &label, const QString &value,
                                                      VariablePromptAnswer answered)
{
    // QPointer becomes null when the main window is destroyed; then no dialog opens and false
    // tells the caller.
    if (!m_mainWindow)
        return false;
    auto *dialog = new CVarPromptDlg(variable.GetTreeItem(), label, value, std::move(answered), m_mainWindow);
    // show returns at once; the dialog lives until it is closed, then Qt deletes it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return true;
}

} // namespace model::ui
