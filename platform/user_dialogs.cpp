#include "platform/user_dialogs.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {

std::atomic<UserDialogs *> g_dialogs{nullptr};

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
    return IDCANCEL;
}

void writeUnattended(const QString &title, const QString &text)
{
    std::fprintf(stderr, "Kavelmark: %s: %s\n", qUtf8Printable(title), qUtf8Printable(text));
}

} // namespace

void InstallUserDialogs(UserDialogs *dialogs)
{
    g_dialogs.store(dialogs);
}

int ShowMessage(const QString &text, MessageButtons buttons, MessageIcon icon)
{
    if (UserDialogs *dialogs = g_dialogs.load())
        return dialogs->messageBox(text, buttons, icon);
    writeUnattended(QStringLiteral("message"), text);
    return unattendedAnswer(buttons);
}

int AlertBox(const QString &caption, const QString &text)
{
    if (UserDialogs *dialogs = g_dialogs.load())
        return dialogs->alertBox(caption, text);
    writeUnattended(QStringLiteral("alert ") + caption, text);
    return IDABORT;
}

ScopedUserDialogs::ScopedUserDialogs(UserDialogs *dialogs) : m_previous(g_dialogs.exchange(dialogs))
{
}

ScopedUserDialogs::~ScopedUserDialogs()
{
    g_dialogs.store(m_previous);
}

} // namespace platform
