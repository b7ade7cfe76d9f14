#pragma once

#include <QString>

#include <optional>

namespace model {

// The save-file dialog that document commands ask for a file name. The user interface
// installs it as platform::Service<FileDialogs>; without one nothing can be asked and every
// request is cancelled.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // A save dialog preset with `suggested`, offering `filter` ("Name (*.ext)|*.ext|...||");
    // the chosen path, or nothing when the operator cancelled.
    virtual std::optional<QString> GetSaveFileName(const QString &suggested, const QString &filter) = 0;
};

// Through the installed dialogs; nothing without them.
std::optional<QString> GetSaveFileName(const QString &suggested, const QString &filter);


} // namespace model
