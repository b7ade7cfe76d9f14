#include "model/file_dialogs.h"

#include <atomic>

namespace model {

namespace {

std::atomic<FileDialogs *> g_fileDialogs{nullptr};

} // namespace

void InstallFileDialogs(FileDialogs *dialogs)
{
    g_fileDialogs.store(dialogs);
}

std::optional<QString> GetSaveFileName(const QString &suggested, const QString &filter)
{
    FileDialogs *dialogs = g_fileDialogs.load();
    return dialogs ? dialogs->GetSaveFileName(suggested, filter) : std::nullopt;
}

ScopedFileDialogs::ScopedFileDialogs(FileDialogs *dialogs) : m_previous(g_fileDialogs.exchange(dialogs)) {}

ScopedFileDialogs::~ScopedFileDialogs()
{
    g_fileDialogs.store(m_previous);
}

} // namespace model
