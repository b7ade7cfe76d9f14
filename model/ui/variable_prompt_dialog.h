#pragma once

#include "model/tree_item.h"
#include "model/variable_prompt.h"

#include <QDialog>
#include <QPointer>

class QLineEdit;

namespace model::ui {

// The operator's prompt for a variable while a job waits for it (template 2242, "Variable"):
// a label and an edit with the value. OK gives the variable of the tree entry the edited
// text; Cancel (also Escape and the close box) aborts every machine. After either, the
// answer goes to whoever waits for it.
class CVarPromptDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 2242;
    static constexpr int kLabelId = 1076;
    static constexpr int kValueId = 1075;

    CVarPromptDlg(TreeItem variable, const QString &label, const QString &value,
                         VariablePromptAnswer answered, QWidget *parent);

    void accept() override;
    void reject() override;

private:
    // Passes the answer on, once.
    void answer(bool accepted);

    TreeItem m_variable;
    VariablePromptAnswer m_answered;
    QLineEdit *m_value;
};

// Opens CVarPromptDlg windows owned by the main window, modeless; each deletes itself
// when it is closed.
class VariablePromptDialogPrompter : public VariablePrompter {
public:
    explicit VariablePromptDialogPrompter(QWidget *mainWindow);

    // False once the main window is gone.
    bool showVariablePrompt(CVar &variable, const QString &label, const QString &value,
                            VariablePromptAnswer answered) override;

private:
    QPointer<QWidget> m_mainWindow;
};

} // namespace model::ui
