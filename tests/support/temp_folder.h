#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace testing_support {

// A fresh folder for one test, removed afterwards, with helpers to write and read files.
class TempFolder {
public:
    // Where the folder lies: in the system's temporary folder, or in memory (a tmpfs such as
    // /dev/shm, where there is one) for a test that saves many files and must not wait for a
    // disk shared with other builds.
    enum class Place { Temporary, Memory };

    explicit TempFolder(Place place = Place::Temporary);
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString write(const QString &name, const QByteArray &bytes) const; // returns the full path
    QByteArray read(const QString &name) const;

private:
    QTemporaryDir m_dir;
};

// Points the process working directory at a folder for the lifetime of this object.
class ScopedWorkingDirectory {
public:
    explicit ScopedWorkingDirectory(const QString &path);
    ~ScopedWorkingDirectory();

private:
    QString m_previous;
};

} // namespace testing_support
