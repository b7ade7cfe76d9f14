/*
 * Looks up command prompts in a fixed id-to-text table, and gathers those prompts with the frame's
 * fixed messages into one list for sizing the pane.
 */
#include "shell/message_pane.h"

#include <utility>

namespace shell {

namespace {

// The commands with a prompt: File, Save As Text...
constexpr std::pair<int, const char16_t *> kPrompts[] = {
    {2016, u"Save file as text"},
};

} // namespace

QString CommandPrompt(int id)
{
    for (const auto &[command, prompt] : kPrompts)
        if (command == id)
            return QString::fromUtf16(prompt);
    return {};
}

QString DataFileClosedMessage()
{
    return QStringLiteral("Data file closed");
}

// The closed-file message comes first, then each prompt in table order.
QStringList KnownMessages()
{
    QStringList texts{DataFileClosedMessage()};
    for (const auto &[command, prompt] : kPrompts)
        texts << QString::fromUtf16(prompt);
    return texts;
}

} // namespace shell
