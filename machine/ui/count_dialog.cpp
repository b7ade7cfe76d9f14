/*
 * The count dialog shows an edit holding the count, already selected, and keeps the count only
 * when OK finds a C-locale integer in it. QtCountPrompt::AskCount hands the building of the dialog
 * and the reading of its result to platform::AskInDialog over its bridge, with the main window as
 * parent. A dialog that ends any other way than Accepted gives no count.
 */
#include "machine/ui/count_dialog.h"

#include "model/language.h"
#include "model/ui/dialog_buttons.h"
#include "model/ui/language_ui.h"
#include "platform/ui/ask_in_dialog.h"
#include "platform/ui/control_id.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace machine {

CCountDlg::CCountDlg(int count, QWidget *parent)
    : QDialog(parent), m_nCount(count), m_edit(new QLineEdit(QString::number(count), this))
{
    setWindowTitle(QStringLiteral("Quanity"));
    auto *label = new QLabel(QStringLiteral("Quanity"), this);
    label->setProperty(platform::kIdProperty, kTemplateId);
    label->setProperty(model::kTextIdProperty, kQuantityText);
    // The caption and the label carry the same text id, so TranslateDialog can replace both.
    setProperty(model::kTextIdProperty, kQuantityText);
    label->setBuddy(m_edit);
    m_edit->setProperty(platform::kIdProperty, kEditId);
    // Typing at once replaces the initial count instead of appending to it.
    m_edit->selectAll();
    auto *buttons = model::ui::OkCancelButtons(this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_edit);
    layout->addWidget(buttons);
    model::TranslateDialog(model::g_language, this, kTemplateId);
}

void CCountDlg::accept()
{
    bool ok = false;
    // Surrounding blanks are dropped, so " 12 " gives 12, while "12a" or an empty edit fails.
    const int count = QLocale::c().toInt(m_edit->text().trimmed(), &ok);
    // On failure the stored count keeps its old value and the dialog stays open with the edit
    // selected for retyping.
    if (!ok) {
        m_edit->setFocus();
        m_edit->selectAll();
        return;
    }
    m_nCount = count;
    QDialog::accept();
}

std::optional<int> QtCountPrompt::AskCount(int initial)
{
    return platform::AskInDialog<int>(
        m_bridge, m_mainWindow, [initial](QWidget *parent) -> QDialog * { return new CCountDlg(initial, parent); },
        [](QDialog *dialog, int result) -> std::optional<int> {
            // Cancel or a close gives nullopt, kept apart from a count of 0.
            if (result != QDialog::Accepted)
                return std::nullopt;
            // The cast holds because the factory above always builds a CCountDlg.
            return static_cast<CCountDlg *>(dialog)->Count();
        });
}

} // namespace machine
