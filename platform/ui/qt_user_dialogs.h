#pragma once

#include "platform/ui_bridge.h"
#include "platform/user_dialogs.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace platform {

// The operator dialogs on Qt widgets, callable from any thread. Create it on the UI thread.
// A dialog asked for by a worker is shown on the UI thread without a nested event loop and
// blocks only that worker, so alerts of several threads can be open and answered in any
// order. On the UI thread the call waits for its own answer and blocks the main window.
// A worker's call returns IDCANCEL as soon as its worker stop token is triggered (its machine
// closes), and its dialog closes, so closing a machine never waits on an open dialog.
class QtUserDialogs : public UserDialogs {
public:
    // The text of a message box's button by the answer it gives (IDOK ... IDNO), asked each
    // time a box is made; an empty text keeps the toolkit's own word.
    using ButtonText = std::function<QString(int answer)>;

    explicit QtUserDialogs(ButtonText buttonText = {}) : m_buttonText(std::move(buttonText)) {}

    // The window the dialogs belong to (centred on it, and blocked by the UI thread's own).
    void SetMainWindow(QWidget *window) { m_mainWindow = window; }

    int messageBox(const QString &text, MessageButtons buttons, MessageIcon icon) override;
    int alertBox(const QString &caption, const QString &text) override;

private:
    // Shows the dialog made by `make` on the UI thread and waits for its answer; IDCANCEL
    // when the dialog goes away unanswered.
    int showAndWait(std::function<QDialog *(QWidget *parent)> make,
                    std::function<int(QDialog *, int result)> answer);

    ButtonText m_buttonText;
    QPointer<QWidget> m_mainWindow;
    UiBridge m_bridge;
};

} // namespace platform
