#include "shell/message_pane.h"

namespace shell {

QString CommandPrompt(int id)
{
    // File, Save As Text...
    constexpr int kSaveAsText = 2016;
    return id == kSaveAsText ? QStringLiteral("Save file as text") : QString();
}

} // namespace shell
