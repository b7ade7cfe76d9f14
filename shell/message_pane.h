#pragma once

#include <QString>
#include <QStringList>

namespace shell {

// The status bar's message pane: it shows the program's own messages ("Data file closed"),
// and, while the pointer is on a menu command that has one, that command's prompt in their
// place. A message that comes while a prompt shows is kept and shows once the prompt goes.
// UI thread only.
class MessagePane {
public:
    // The text the pane shows now.
    QString Shown() const { return m_prompt.isEmpty() ? m_message : m_prompt; }
    void SetMessage(const QString &text) { m_message = text; }
    // The prompt of the command under the pointer; empty when it has none or the pointer left.
    void SetPrompt(const QString &prompt) { m_prompt = prompt; }

private:
    QString m_message;
    QString m_prompt;
};

// The prompt the status bar shows for command `id` while the pointer is on it; empty for a
// command without one.
QString CommandPrompt(int id);

// The message the frame shows once the data file is closed.
QString DataFileClosedMessage();

// The texts the message pane shows that are known before they come: every command's prompt and
// the frame's own fixed messages (not those naming a file). The pane keeps room to show the
// widest whole.
QStringList KnownMessages();

} // namespace shell
