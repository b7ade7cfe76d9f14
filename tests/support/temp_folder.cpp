/*
 * Creates each test's folder from a template, under /dev/shm for Place::Memory when that is a
 * writable folder, writes and reads files in it, and changes the process working directory through
 * platform calls, putting back the previous one when the scoped object ends.
 */
#include "tests/support/temp_folder.h"

#include "platform/process_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace testing_support {

namespace {

QString folderTemplate(TempFolder::Place place)
{
    const QString memory = QStringLiteral("/dev/shm");
    const QFileInfo shared(memory);
    // Memory falls back to the system temporary folder when /dev/shm is missing or not writable.
    const QString base = place == TempFolder::Place::Memory && shared.isDir() && shared.isWritable() ? memory
                                                                                                   : QDir::tempPath();
    return QDir(base).filePath(QStringLiteral("kavel-test-XXXXXX"));
}

} // namespace

TempFolder::TempFolder(Place place) : m_dir(folderTemplate(place))
{
    // A folder that could not be made is reported, but the test goes on.
    EXPECT_TRUE(m_dir.isValid());
}

QString TempFolder::write(const QString &name, const QByteArray &bytes) const
{
    const QString full = m_dir.filePath(name);
    // Creates the subfolders that `name` includes, so "a/b.txt" can be written in a fresh folder.
    QDir().mkpath(QFileInfo(full).path());
    QFile file(full);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(full);
    file.write(bytes);
    return full;
}

QByteArray TempFolder::read(const QString &name) const
{
    QFile file(m_dir.filePath(name));
    // A missing or unreadable file reads as an empty array.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const QString &path)
    : m_previous(platform::WorkingDirectory())
{
    platform::SetWorkingDirectory(path);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory()
{
    platform::SetWorkingDirectory(m_previous);
}

} // namespace testing_support
