#pragma once

#include "machine/count_prompt.h"
#include "platform/ui_bridge.h"

#include <QDialog>
#include <QPointer>

class QLineEdit;

namespace machine {

// "Quanity": the number of parts a Root in mode A marks. OK takes the edit only when it
// holds a whole number; the dialog then stays open. Its template id names the Call dialog's
// "Task" text, so its caption and label take the "Quantity" text. UI thread only.
class CCountDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2094;
    static constexpr int kEditId = 1032;
    static constexpr int kQuantityText = 249;

    explicit CCountDlg(int count, QWidget *parent = nullptr);
    // The count: the initial one, or the edit's after OK.
    int Count() const { return m_nCount; }

    void accept() override;

private:
    int m_nCount;
    QLineEdit *m_edit;
};

// The count dialog for job threads: shown on the UI thread (create this object there),
// blocking only the asking thread, and closed unanswered when that thread's machine closes.
class QtCountPrompt : public CountPrompt {
public:
    void SetMainWindow(QWidget *window) { m_mainWindow = window; }
    std::optional<int> AskCount(int initial) override;

private:
    QPointer<QWidget> m_mainWindow;
    platform::UiBridge m_bridge;
};

} // namespace machine
