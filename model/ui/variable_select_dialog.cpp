/*
 * Lets the user pick an existing variable from a list or type a new one. useEdit switches the
 * dialog into typing mode for good: the list loses its selection and is disabled, and the edit is
 * enabled. accept then either prefixes the current list item with '@', or parses the typed text,
 * shows a language message on a bad entry while staying open, and takes its result from
 * AcceptNewVariable.
 */
#include "model/ui/variable_select_dialog.h"

#include "model/language.h"
#include "model/ui/language_ui.h"
#include "model/variable_entry.h"
#include "platform/ui/control_id.h"
#include "platform/user_dialogs.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace model::ui {

CVarSelect::CVarSelect(const QStringList &names, QWidget *parent)
    : QDialog(parent), m_list(new QListWidget(this)), m_edit(new QLineEdit(this)),
      m_newVariable(new QPushButton(QStringLiteral("New Variable"), this))
{
    setWindowTitle(QStringLiteral("Select Variable"));
    setProperty(platform::kIdProperty, kTemplateId);
    m_list->setProperty(platform::kIdProperty, kListId);
    m_list->addItems(names);
    m_edit->setProperty(platform::kIdProperty, kEditId);
    m_edit->setEnabled(false);
    m_newVariable->setProperty(platform::kIdProperty, kNewVariableId);

    // OK and Cancel get their own ids under kIdProperty, and New Variable joins the box as an
    // action button.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setProperty(platform::kIdProperty, 1);
    buttons->button(QDialogButtonBox::Cancel)->setProperty(platform::kIdProperty, 2);
    buttons->addButton(m_newVariable, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CVarSelect::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_newVariable, &QPushButton::clicked, this, &CVarSelect::useEdit);
    // A double click goes through the same accept as OK.
    connect(m_list, &QListWidget::itemDoubleClicked, this, &CVarSelect::accept);

    auto *editRow = new QHBoxLayout;
    editRow->addWidget(new QLabel(QStringLiteral("@"), this));
    editRow->addWidget(m_edit);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(editRow);
    layout->addWidget(buttons);

    // An empty list starts in typing mode; otherwise the first name is made current so OK works at
    // once.
    if (names.isEmpty())
        useEdit();
    else
        m_list->setCurrentRow(0);
    TranslateDialog(g_language, this, kTemplateId);
}

void CVarSelect::useEdit()
{
    m_editInUse = true;
    m_list->clearSelection();
    // Row -1 leaves no current item; from here m_editInUse, not the list, decides the path in
    // accept.
    m_list->setCurrentRow(-1);
    m_list->setEnabled(false);
    m_edit->setEnabled(true);
    m_edit->setFocus();
}

void CVarSelect::accept()
{
    if (!m_editInUse) {
        const QListWidgetItem *item = m_list->currentItem();
        // With no current item the dialog stays open.
        if (!item)
            return;
        m_result = u'@' + item->text();
        QDialog::accept();
        return;
    }
    const NewVariableEntry entry = ParseNewVariableEntry(m_edit->text());
    // A nonzero result is a language string number naming the problem; zero lets the entry
    // through.
    if (const int message = NewVariableEntryMessage(entry.check)) {
        platform::ShowMessage(g_language.GetString(message));
        return;
    }
    const QString result = AcceptNewVariable(entry);
    // An empty result from AcceptNewVariable keeps the dialog open, with no message from here.
    if (result.isEmpty())
        return;
    m_result = result;
    QDialog::accept();
}

} // namespace model::ui
