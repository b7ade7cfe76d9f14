/*
 * Sends messages and alerts from logic code to one of three places. The first is the calling
 * thread's innermost HeldMessages, which keeps the text and answers at once. The second is the
 * installed UserDialogs service. The third is standard error, with the unattended answer.
 * HeldMessages scopes form a stack for each thread, linked through m_outer, and each destructor
 * puts back the scope that was innermost before it, so scopes must end in the reverse order of
 * their construction.
 */
#include "platform/user_dialogs.h"

#include "platform/service.h"

#include <cstdio>

namespace platform {

namespace {

// Gives each button set its cautious choice: a lone OK can only answer OK, a yes/no question is
// declined with No, and every set with Cancel answers Cancel.
int unattendedAnswer(MessageButtons buttons)
{
    switch (buttons) {
    case MessageButtons::Ok:
        return IDOK;
    case MessageButtons::YesNo:
        return IDNO;
    case MessageButtons::OkCancel:
    case MessageButtons::YesNoCancel:
    case MessageButtons::RetryCancel:
        return IDCANCEL;
    }
    // Reached only for a value outside the enum's named members, which also gets Cancel.
    return IDCANCEL;
}

void writeUnattended(const QString &title, const QString &text)
{
    std::fprintf(stderr, "Kavelmark: %s: %s\n", qUtf8Printable(title), qUtf8Printable(text));
}

// The innermost HeldMessages of this thread, if any.
thread_local HeldMessages *t_held = nullptr;

} // namespace

// Pushes this scope: it remembers the thread's previous innermost scope and becomes the innermost
// itself.
HeldMessages::HeldMessages() : m_outer(t_held)
{
    t_held = this;
}

HeldMessages::~HeldMessages()
{
    t_held = m_outer;
}

int ShowMessage(const QString &text, MessageButtons buttons, MessageIcon icon)
{
    // A held scope keeps the text even when dialogs are installed, and shows nothing.
    if (t_held) {
        t_held->m_texts << text;
        return unattendedAnswer(buttons);
    }
    if (const std::shared_ptr<UserDialogs> dialogs = Service<UserDialogs>::Get())
        return dialogs->messageBox(text, buttons, icon);
    writeUnattended(QStringLiteral("message"), text);
    return unattendedAnswer(buttons);
}

void ShowMessages(const UserMessages &messages)
{
    for (const UserMessage &message : messages) {
        if (message.kind == UserMessage::Kind::Alert)
            AlertBox(QString(), message.text);
        else
            ShowMessage(message.text, MessageButtons::Ok, message.icon);
    }
}

int AlertBox(const QString &caption, const QString &text)
{
    // Held alerts answer Abort, as the unattended default does.
    if (t_held) {
        t_held->m_texts << text;
        return IDABORT;
    }
    if (const std::shared_ptr<UserDialogs> dialogs = Service<UserDialogs>::Get())
        return dialogs->alertBox(caption, text);
    writeUnattended(QStringLiteral("alert ") + caption, text);
    return IDABORT;
}

} // namespace platform
