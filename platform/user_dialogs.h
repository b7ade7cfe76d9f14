#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace platform {

// Answers of message boxes and alerts, numbered as the program's dialogs have always been.
enum DialogAnswer : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
};

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MessageIcon { None, Information, Question, Warning, Error };

// The dialogs that logic code on any thread may put in front of the operator. The user
// interface installs its implementation at start-up as Service<UserDialogs>; tests install
// recording fakes. Each call blocks only its calling thread until the operator answers.
class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    virtual int messageBox(const QString &text, MessageButtons buttons, MessageIcon icon) = 0;
    // The alert with Ignore (the default button) and Abort; the title ends with `caption`.
    virtual int alertBox(const QString &caption, const QString &text) = 0;
};

// A message that logic code hands back to its caller instead of showing it; the caller decides
// how to show it (through the functions below, in a log, or not at all).
struct UserMessage {
    enum class Kind { Message, Alert };
    Kind kind = Kind::Message;
    QString text;
    MessageIcon icon = MessageIcon::None;
    friend bool operator==(const UserMessage &, const UserMessage &) = default;
};
using UserMessages = std::vector<UserMessage>;

// Shows each message in order: a message box with OK, or an alert with an empty caption whose
// answer is not used.
void ShowMessages(const UserMessages &messages);

// Through the installed dialogs. Without any, the unattended default writes each text to
// standard error and answers with the cautious choice (OK for a plain message, otherwise
// Cancel, No or Abort).
int ShowMessage(const QString &text, MessageButtons buttons = MessageButtons::Ok,
                MessageIcon icon = MessageIcon::None);
int AlertBox(const QString &caption, const QString &text);

// While it lives, the messages and alerts that the constructing thread would show are kept
// here instead, each answered as the unattended default answers, so that an operation the
// operator did not ask for (a machine loaded again on a line's trigger) holds nothing up; its
// owner decides where the texts go. Other threads show theirs as before. Scopes nest; the
// innermost keeps.
class HeldMessages {
public:
    HeldMessages();
    ~HeldMessages();
    HeldMessages(const HeldMessages &) = delete;
    HeldMessages &operator=(const HeldMessages &) = delete;

    // The texts kept so far, oldest first.
    const QStringList &Texts() const { return m_texts; }

private:
    friend int ShowMessage(const QString &, MessageButtons, MessageIcon);
    friend int AlertBox(const QString &, const QString &);

    QStringList m_texts;
    HeldMessages *m_outer;
};

} // namespace platform
