#pragma once

#include <QString>

#include <optional>

namespace model {

// The save-file dialog that document commands ask for a file name. The user interface
// installs it; without one nothing can be asked and every request is cancelled.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // A save dialog preset with `suggested`, offering `filter` ("Name (*.ext)|*.ext|...||");
    // the chosen path, or nothing when the operator cancelled.
    virtual std::optional<QString> GetSaveFileName(const QString &suggested, const QString &filter) = 0;
};

void InstallFileDialogs(FileDialogs *dialogs);

// Through the installed dialogs; nothing without them.
std::optional<QString> GetSaveFileName(const QString &suggested, const QString &filter);

// Installs `dialogs` for the lifetime of this object and restores the previous ones after.
class ScopedFileDialogs {
public:
    explicit ScopedFileDialogs(FileDialogs *dialogs);
    ~ScopedFileDialogs();
    ScopedFileDialogs(const ScopedFileDialogs &) = delete;
    ScopedFileDialogs &operator=(const ScopedFileDialogs &) = delete;

private:
    FileDialogs *m_previous;
};

} // namespace model
