#include "platform/settings_store.h"

#include "platform/ini_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>
#include <charconv>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writableByOthers(const struct stat &st)
{
    if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX))
        return false; // a sticky folder lets nobody replace another owner's file
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

std::optional<std::uint32_t> parseNumber(QStringView text)
{
    const QByteArray digits = text.trimmed().toLatin1();
    if (digits.isEmpty())
        return std::nullopt;
    std::uint32_t value = 0;
    const char *end = digits.constData() + digits.size();
    const auto [ptr, error] = std::from_chars(digits.constData(), end, value, 10);
    if (error != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

} // namespace

SettingsStore::SettingsStore(QString path) : m_path(std::move(path)) {}

QString SettingsStore::InstalledPath()
{
    return QStringLiteral("/etc/kavelmark/kavelmark.ini");
}

QString SettingsStore::PathForProgram(const QString &programDir)
{
    for (QDir dir(programDir);; ) {
        if (dir.exists(QStringLiteral("CMakeCache.txt")))
            return dir.filePath(QStringLiteral("settings/kavelmark.ini"));
        if (!dir.cdUp())
            return InstalledPath();
    }
}

bool SettingsStore::IsTrusted(QString *reason) const
{
    auto refuse = [&](const QString &why) {
        if (reason)
            *reason = m_path + QStringLiteral(": ") + why;
        return false;
    };
    // The folder first: whoever may write in it may replace the file, or create it.
    struct stat folder {};
    const QByteArray folderName = QFile::encodeName(QFileInfo(m_path).absolutePath());
    if (::stat(folderName.constData(), &folder) != 0)
        return errno == ENOENT ? true : refuse(errnoText(errno));
    if (folder.st_uid != 0 && folder.st_uid != ::geteuid())
        return refuse(QStringLiteral("its folder is owned by another user"));
    if (writableByOthers(folder))
        return refuse(QStringLiteral("its folder is writable by its group or by others"));

    struct stat file {};
    if (::stat(QFile::encodeName(m_path).constData(), &file) != 0)
        return errno == ENOENT ? true : refuse(errnoText(errno));
    if (!S_ISREG(file.st_mode))
        return refuse(QStringLiteral("not a regular file"));
    if (file.st_uid != 0 && file.st_uid != ::geteuid())
        return refuse(QStringLiteral("owned by another user"));
    if (writableByOthers(file))
        return refuse(QStringLiteral("writable by its group or by others"));
    return true;
}

bool SettingsStore::IsProtected() const
{
    struct stat file {}, folder {};
    const QByteArray folderName = QFile::encodeName(QFileInfo(m_path).absolutePath());
    return IsTrusted() && ::stat(QFile::encodeName(m_path).constData(), &file) == 0 &&
           ::stat(folderName.constData(), &folder) == 0 && file.st_uid == 0 &&
           folder.st_uid == 0;
}

std::optional<QString> SettingsStore::ReadString(QStringView keyPath, QStringView name) const
{
    if (!IsTrusted())
        return std::nullopt;
    // A value that is present but empty still counts as present; keys() tells them apart.
    bool present = false;
    for (const QString &key : IniKeyNames(keyPath, m_path))
        present = present || key.compare(name, Qt::CaseInsensitive) == 0;
    if (!present)
        return std::nullopt;
    QString value = IniReadString(keyPath, name, QString(), m_path);
    if (value.size() > kMaxTextLength)
        return std::nullopt;
    return value;
}

std::optional<std::uint32_t> SettingsStore::ReadNumber(QStringView keyPath, QStringView name) const
{
    const std::optional<QString> text = ReadString(keyPath, name);
    return text ? parseNumber(*text) : std::nullopt;
}

bool SettingsStore::WriteString(QStringView keyPath, QStringView name, const QString &value,
                                QString *reason) const
{
    QString why;
    if (!IsTrusted(&why)) {
        if (reason)
            *reason = why;
        return false;
    }
    // The folder of a new store is made writable by its owner only.
    const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
    if (::mkdir(folder.constData(), 0755) != 0 && errno != EEXIST) {
        if (reason)
            *reason = QFile::decodeName(folder) + QStringLiteral(": ") + errnoText(errno);
        return false;
    }
    if (!IniWriteString(keyPath, name, QStringView(value), m_path, &why)) {
        if (reason)
            *reason = m_path + QStringLiteral(": ") + why;
        return false;
    }
    // A new file gets the default mode; keep it writable by its owner only.
    QFile::setPermissions(m_path, QFile::permissions(m_path) &
                                      ~(QFile::WriteGroup | QFile::WriteOther));
    return true;
}

bool SettingsStore::WriteNumber(QStringView keyPath, QStringView name, std::uint32_t value,
                                QString *reason) const
{
    return WriteString(keyPath, name, QString::number(value), reason);
}

std::unique_ptr<QSettings> OpenUserProfile()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("Halvik"), QStringLiteral("Kavelmark"));
}

} // namespace platform
