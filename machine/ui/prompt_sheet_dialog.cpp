/*
 * Implements the prompt sheet. Each CPromptPage shows up to kRows label/edit pairs from a
 * model::CPrompt and writes the edits back with OnKillActive. CPromptSheetDlg puts one page per
 * sheet page into tabs and remembers the current tab, so that switching tabs or pressing OK writes
 * back the page being left. QtPromptSheet passes model::PromptWithSheet a callback that runs the
 * dialog modally and reports whether it was accepted.
 */
#include "machine/ui/prompt_sheet_dialog.h"

#include "model/language.h"
#include "model/ui/dialog_buttons.h"
#include "model/ui/language_ui.h"
#include "platform/ui/control_id.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace machine {

namespace {

// The same text serves as the dialog caption, each page's title and each tab's label.
const QString kCaption = QStringLiteral("Prompt Text");

} // namespace

CPromptPage::CPromptPage(model::CPrompt &prompt, QWidget *parent) : QWidget(parent), m_prompt(prompt)
{
    setWindowTitle(kCaption);
    auto *layout = new QGridLayout(this);
    for (int row = 0; row < model::CPrompt::kRows; ++row) {
        const auto r = std::size_t(row);
        auto *label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setProperty(platform::kIdProperty, kFirstLabelId + row);
        // Every row's edit starts from the stored value, whether or not the row is in use.
        auto *edit = new QLineEdit(m_prompt.m_strValue[r], this);
        edit->setProperty(platform::kIdProperty, kFirstEditId + row);
        label->setBuddy(edit);
        layout->addWidget(label, row, 0);
        layout->addWidget(edit, row, 1);
        m_labels[r] = label;
        m_edits[r] = edit;
    }
    // A stretch on the row after the last one keeps the rows packed at the top.
    layout->setRowStretch(model::CPrompt::kRows, 1);
    model::TranslateDialog(model::g_language, this, kTemplateId);

    // Row 0 is always there; the others only while in use.
    for (int row = 0; row < model::CPrompt::kRows; ++row) {
        const auto r = std::size_t(row);
        const bool used = row < m_prompt.m_nRows;
        // This runs after the translation, so used rows show the prompt's own label rather than a
        // translated text. Unused rows get an empty label; with m_nRows 0, row 0 shows with a
        // blank label.
        m_labels[r]->setText(used ? m_prompt.m_strLabel[r] : QString());
        m_labels[r]->setVisible(row == 0 || used);
        m_edits[r]->setVisible(row == 0 || used);
    }
}

void CPromptPage::OnKillActive()
{
    // All kRows rows are copied, hidden ones included, so unused rows keep the values they were
    // shown with.
    for (int row = 0; row < model::CPrompt::kRows; ++row)
        m_prompt.m_strValue[std::size_t(row)] = m_edits[std::size_t(row)]->text();
    m_prompt.StoreValues();
}

CPromptSheetDlg::CPromptSheetDlg(model::CPromptSheet &sheet, QWidget *parent)
    : QDialog(parent), m_tabs(new QTabWidget(this))
{
    setWindowTitle(kCaption);
    for (int page = 0; page < sheet.PageCount(); ++page) {
        auto *widget = new CPromptPage(sheet.Page(page), m_tabs);
        // A page's tab keeps its own caption; relabelling renames only the page itself.
        m_tabs->addTab(widget, kCaption);
        m_pages.push_back(widget);
    }
    // Adding the first tab emits currentChanged(0) before this connection exists, so m_current
    // starts at 0 to match.
    connect(m_tabs, &QTabWidget::currentChanged, this, &CPromptSheetDlg::pageChanged);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(model::ui::OkCancelButtons(this));
}

void CPromptSheetDlg::pageChanged(int index)
{
    // The bounds check means that with no pages, or an index of -1, nothing is stored.
    if (m_current >= 0 && std::size_t(m_current) < m_pages.size())
        m_pages[std::size_t(m_current)]->OnKillActive();
    m_current = index;
}

void CPromptSheetDlg::accept()
{
    // Only the page on top is stored here; pages left earlier were stored when the tab changed.
    if (m_current >= 0 && std::size_t(m_current) < m_pages.size())
        m_pages[std::size_t(m_current)]->OnKillActive();
    QDialog::accept();
}

bool QtPromptSheet::PromptForJob(model::CKavelTree &tree, int type)
{
    return model::PromptWithSheet(tree, type, [this](model::CPromptSheet &sheet) {
        // If no main window has been set, or it has been deleted, data() is null and the dialog
        // has no parent.
        CPromptSheetDlg dialog(sheet, m_mainWindow.data());
        return dialog.exec() == QDialog::Accepted;
    });
}

} // namespace machine
