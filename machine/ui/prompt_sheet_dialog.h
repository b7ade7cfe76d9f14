#pragma once

#include "model/prompt_sheet.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <array>
#include <vector>

class QLabel;
class QLineEdit;
class QTabWidget;

namespace machine {

// One page of the prompt sheet: an edit (1031 + row) with its label (static 1042 + row) for
// each row in use; the other rows stay hidden. UI thread only.
class CPromptPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2197;
    static constexpr int kFirstEditId = 1031;
    static constexpr int kFirstLabelId = 1042;

    // Shows the page's values; `prompt` must outlive the page.
    explicit CPromptPage(model::CPrompt &prompt, QWidget *parent = nullptr);

    // Reads the edits back into the page and hands each row's value to its item.
    void OnKillActive();

private:
    model::CPrompt &m_prompt;
    std::array<QLineEdit *, model::CPrompt::kRows> m_edits{};
    std::array<QLabel *, model::CPrompt::kRows> m_labels{};
};

// The prompt sheet: one tab per page in use. Leaving a page for another stores that page's
// values in their items at once; OK stores the page on top and closes; Cancel stores nothing
// more (what earlier pages stored stays). UI thread only.
class CPromptSheetDlg : public QDialog {
    Q_OBJECT
public:
    // `sheet` must outlive the dialog.
    explicit CPromptSheetDlg(model::CPromptSheet &sheet, QWidget *parent = nullptr);

    void accept() override;

private:
    void pageChanged(int index);

    QTabWidget *m_tabs;
    std::vector<CPromptPage *> m_pages;
    int m_current = 0;
};

// The prompt sheet service on widgets: shows the sheet modally over the main window. Install
// it as platform::Service<model::PromptSheet>; call it on the UI thread only.
class QtPromptSheet : public model::PromptSheet {
public:
    void SetMainWindow(QWidget *window) { m_mainWindow = window; }
    bool PromptForJob(model::CKavelTree &tree, int type) override;

private:
    QPointer<QWidget> m_mainWindow;
};

} // namespace machine
