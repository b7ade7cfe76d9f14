/*
 * Hands a save-file request to the dialog service that the user interface installed, and gives
 * nothing when no service is installed.
 */
#include "model/file_dialogs.h"

#include "platform/service.h"

namespace model {

std::optional<QString> GetSaveFileName(const QString &suggested, const QString &filter)
{
    const std::shared_ptr<FileDialogs> dialogs = platform::Service<FileDialogs>::Get();
    return dialogs ? dialogs->GetSaveFileName(suggested, filter) : std::nullopt;
}

} // namespace model
