/*
 * Finds the copies that saves of a file leave beside it by listing the folder itself, including
 * hidden and system entries, and keeping only those named ".<name>.save-" plus exactly six ASCII
 * letters or digits, with their permission bits from lstat. CheckedSaveCopies adds the checks that
 * the file exists and that no copy grants a bit its file lacks.
 */
#include "tests/support/kill_campaign.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testing_support {

std::vector<SaveCopy> SaveCopies(const QString &folder, const QString &name)
{
    std::vector<SaveCopy> copies;
    const QString prefix = u'.' + name + QStringLiteral(".save-");
    const QDir dir(folder);
    for (const QString &entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QStringView suffix = QStringView(entry).mid(prefix.size());
        if (!entry.startsWith(prefix) || suffix.size() != 6)
            continue;
        bool plain = true;
        for (const QChar c : suffix)
            plain = plain && c.unicode() < 128 && c.isLetterOrNumber();
        // lstat rather than stat, so a copy that is a symbolic link reports its own mode; 07777
        // keeps setuid, setgid and sticky bits as well.
        struct stat status {};
        if (plain && ::lstat(QFile::encodeName(dir.filePath(entry)).constData(), &status) == 0)
            copies.push_back({entry, mode_t(status.st_mode & 07777)});
    }
    return copies;
}

std::vector<SaveCopy> CheckedSaveCopies(const QString &folder, const QString &name)
{
    struct stat file {};
    EXPECT_EQ(::stat(QFile::encodeName(QDir(folder).filePath(name)).constData(), &file), 0) << name.toStdString();
    const std::vector<SaveCopy> copies = SaveCopies(folder, name);
    // A copy passes when every bit it sets is set in the file too: file 0640 and copy 0600 give
    // 0600 & ~0640 = 0, while copy 0644 leaves 0004 and fails.
    for (const SaveCopy &copy : copies)
        EXPECT_EQ(copy.mode & ~(file.st_mode & 0777), 0u) << copy.name.toStdString() << " has mode " << std::oct << copy.mode;
    return copies;
}

} // namespace testing_support
