/*
 * Reads and writes one INI settings store only after checking that the file and every folder above
 * it belong to root or the running user and are not writable by others, except for a store folder
 * that root gave to an operators' group. check() does that walk and the read, yielding the values,
 * or a reason, plus the operators' group; Load, the Read functions and WriteValues each run a
 * fresh check, so every call rereads the file.
 */
#include "platform/settings_store.h"

#include "platform/atomic_save.h"
#include "platform/bounded_file.h"
#include "platform/errno_text.h"
#include "platform/format.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "platform/unique_fd.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool writableByOthers(const struct stat &st)
{
    if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX))
        return false; // a sticky folder lets nobody replace another owner's file
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The id of the group named `name`, if there is one.
std::optional<gid_t> groupId(const QString &name)
{
    if (name.isEmpty())
        return std::nullopt;
    // sysconf gives -1 when there is no fixed limit, so 16384 bytes is used then; getgrnam_r
    // reports ERANGE while the buffer is too small, and the loop doubles it until the entry fits.
    const long suggested = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? std::size_t(suggested) : 16384);
    const QByteArray encoded = QFile::encodeName(name);
    group entry {};
    group *found = nullptr;
    int error = 0;
    while ((error = ::getgrnam_r(encoded.constData(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (error != 0 || !found)
        return std::nullopt;
    return found->gr_gid;
}

// The running user is in `group`, as its effective or as a supplementary group.
bool runningUserIn(gid_t group)
{
    if (::getegid() == group)
        return true;
    // getgroups(0, nullptr) gives the number of supplementary groups; a failure (-1) becomes an
    // empty list, and the second call's count bounds the search.
    std::vector<gid_t> groups(std::size_t(std::max(::getgroups(0, nullptr), 0)));
    const int count = ::getgroups(int(groups.size()), groups.data());
    return count > 0 && std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
}

// Root gave the folder to the operators: root's, their group's, writable by that group only.
bool givenTo(const struct stat &folder, std::optional<gid_t> operators)
{
    // For a root-owned folder of the operators' group, mode 0775 qualifies and 0777 does not:
    // group write must be set and other write clear.
    return operators && folder.st_uid == 0 && folder.st_gid == *operators && (folder.st_mode & S_IWGRP)
           && !(folder.st_mode & S_IWOTH);
}

std::optional<std::uint32_t> parseNumber(QStringView text)
{
    const QByteArray digits = text.trimmed().toLatin1();
    if (digits.isEmpty())
        return std::nullopt;
    std::uint32_t value = 0;
    const char *end = digits.constData() + digits.size();
    // Base 10 with no sign and nothing after the digits, within 32 bits: " 42 " gives 42, while
    // "-1", "4 2", "0x10" and "99999999999" give nothing; non-Latin-1 characters become '?' and
    // fail too.
    const auto [ptr, error] = std::from_chars(digits.constData(), end, value, 10);
    if (error != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

} // namespace

// What one check of the store found: its values, or why it is not read; and the operators'
// group when root gave the store's folder to it.
struct SettingsStore::Checked {
    std::optional<SettingsValues> values;
    QString reason;
    std::optional<gid_t> operators;
};

SettingsStore::SettingsStore(QString path, QString operatorsGroup)
    : m_path(std::move(path)), m_operatorsGroup(std::move(operatorsGroup))
{
}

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

SettingsStore::Checked SettingsStore::check() const
{
    Checked checked;
    auto refuse = [&](const QString &why) {
        checked.reason = m_path + QStringLiteral(": ") + why;
        // A refused store must not report an operators' group, so any group found while walking is
        // dropped.
        checked.operators.reset();
        return std::move(checked);
    };
    auto empty = [&] {
        // A missing folder or file counts as an empty, unprotected store, so reads find nothing
        // and a write may create it.
        checked.values.emplace(QString(), false);
        return std::move(checked);
    };
    const QFileInfo info(m_path);
    // The folders are walked from the root down, each opened below the one before without
    // following a link, so what is checked is what the file is opened in.
    char *resolved = ::realpath(QFile::encodeName(info.absolutePath()).constData(), nullptr);
    if (!resolved)
        return errno == ENOENT ? empty() : refuse(ErrnoText(errno));
    const QByteArray folderPath(resolved);
    std::free(resolved);

    const std::optional<gid_t> operators = groupId(m_operatorsGroup);
    UniqueFd folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    bool rootOwned = true;
    QByteArray walked;
    // For "/etc/app" the parts are "", "etc" and "app": the first turn checks "/" itself, and each
    // later turn checks the folder opened from the one before.
    const QList<QByteArray> components = folderPath.split('/');
    for (qsizetype i = 0;; ++i) {
        struct stat status {};
        if (!folder || ::fstat(folder.get(), &status) != 0)
            return refuse(ErrnoText(errno));
        const QString name = walked.isEmpty() ? QStringLiteral("/") : QFile::decodeName(walked);
        const bool own = i + 1 >= components.size();
        if (status.st_uid != 0 && status.st_uid != ::geteuid())
            return refuse(own ? QStringLiteral("its folder is owned by another user")
                              : Format(u"the folder %s is owned by another user", name));
        // Only the store's own folder may be shared with the operators; a group-writable folder
        // higher up falls to writableByOthers and is refused.
        if (own && givenTo(status, operators)) {
            if (!runningUserIn(*operators))
                return refuse(Format(u"its folder is writable by the group %s, and this user is not in it",
                                     m_operatorsGroup));
            checked.operators = operators;
        } else if (writableByOthers(status)) {
            return refuse(own ? QStringLiteral("its folder is writable by its group or by others")
                              : Format(u"the folder %s is writable by its group or by others", name));
        }
        // Protection needs root to own every folder on the path; a folder owned by the running
        // user still loads, but unprotected.
        rootOwned = rootOwned && status.st_uid == 0;
        // Skip the empty names before the first and around doubled separators.
        while (i + 1 < components.size() && components[i + 1].isEmpty())
            ++i;
        if (i + 1 >= components.size())
            break;
        walked += '/' + components[i + 1];
        // realpath already resolved the links, so each part should be a real folder; if this open
        // fails, the next turn finds no descriptor and refuses with the open's errno.
        folder.reset(::openat(folder.get(), components[i + 1].constData(),
                              O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }

    // O_NONBLOCK keeps the open of a FIFO from hanging so the regular-file test below can refuse
    // it; O_NOFOLLOW makes a link fail with ELOOP.
    const UniqueFd file(::openat(folder.get(), QFile::encodeName(info.fileName()).constData(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT)
            return empty();
        return refuse(errno == ELOOP ? QStringLiteral("a symbolic link") : ErrnoText(errno));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return refuse(ErrnoText(errno));
    if (!S_ISREG(status.st_mode))
        return refuse(QStringLiteral("not a regular file"));
    // In a folder given to the operators, any of them may have written the file last.
    if (status.st_uid != 0 && status.st_uid != ::geteuid() && !checked.operators)
        return refuse(QStringLiteral("owned by another user"));
    const bool operatorsWrite = checked.operators && status.st_gid == *checked.operators;
    // A group-writable file passes only in the operators' folder and only when the file's group is
    // theirs; a world-writable file never passes.
    if ((status.st_mode & S_IWOTH) || ((status.st_mode & S_IWGRP) && !operatorsWrite))
        return refuse(QStringLiteral("writable by its group or by others"));
    // Any status other than Ok refuses the whole store with that read's reason.
    const BoundedRead content = ReadBoundedFile(file.get(), m_path, kMaxIniFileSize);
    if (content.status != BoundedRead::Status::Ok)
        return refuse(content.reason);
    // Protected means root owns every folder and either root owns the file or the folder is the
    // operators'.
    checked.values.emplace(DecodeTextFile(content.bytes),
                           rootOwned && (status.st_uid == 0 || checked.operators.has_value()));
    return checked;
}

std::optional<SettingsValues> SettingsStore::Load(QString *reason) const
{
    Checked checked = check();
    if (!checked.values && reason)
        *reason = checked.reason;
    // Only a trusted store's folder is tidied: the copies a killed save left go.
    if (checked.values)
        RemoveSaveLeftovers(m_path);
    return std::move(checked.values);
}

bool SettingsStore::IsTrusted(QString *reason) const
{
    return Load(reason).has_value();
}

bool SettingsStore::IsProtected() const
{
    const std::optional<SettingsValues> values = Load();
    return values && values->IsProtected();
}

std::optional<QString> SettingsStore::ReadString(QStringView keyPath, QStringView name) const
{
    const std::optional<SettingsValues> values = Load();
    return values ? values->ReadString(keyPath, name) : std::nullopt;
}

std::optional<std::uint32_t> SettingsStore::ReadNumber(QStringView keyPath, QStringView name) const
{
    const std::optional<SettingsValues> values = Load();
    return values ? values->ReadNumber(keyPath, name) : std::nullopt;
}

std::optional<QString> SettingsValues::ReadString(QStringView keyPath, QStringView name) const
{
    std::optional<QString> value = m_document.value(keyPath, name);
    // A text longer than kMaxTextLength reads as missing, so ReadNumber also gives nothing for it.
    if (value && value->size() > SettingsStore::kMaxTextLength)
        return std::nullopt;
    return value;
}

std::optional<std::uint32_t> SettingsValues::ReadNumber(QStringView keyPath, QStringView name) const
{
    const std::optional<QString> text = ReadString(keyPath, name);
    return text ? parseNumber(*text) : std::nullopt;
}

bool SettingsStore::WriteString(QStringView keyPath, QStringView name, const QString &value,
                                QString *reason) const
{
    return WriteValues(keyPath, {{name.toString(), value}}, reason);
}

bool SettingsStore::WriteValues(QStringView keyPath, const std::vector<std::pair<QString, QString>> &values,
                                QString *reason) const
{
    // The same checks as a read run first, so a store that would be refused is never written.
    const Checked checked = check();
    if (!checked.values) {
        if (reason)
            *reason = checked.reason;
        return false;
    }
    // The folder of a new store is its owner's alone: the store holds the administrator's
    // password hash.
    const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
    // mkdir is not recursive, so only the store's own folder can be created here; EEXIST is the
    // usual case and not an error.
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        if (reason)
            *reason = QFile::decodeName(folder) + QStringLiteral(": ") + ErrnoText(errno);
        return false;
    }
    // In a folder given to the operators every one of them may write the store after another;
    // a store no group shares is its owner's alone.
    const FileAccess access = checked.operators ? FileAccess::GroupWrites(*checked.operators)
                                                   : FileAccess::OwnerOnly();
    QString why;
    if (!IniWriteStrings(keyPath, values, m_path, &why, access)) {
        if (reason)
            *reason = m_path + QStringLiteral(": ") + why;
        return false;
    }
    return true;
}

bool SettingsStore::WriteNumber(QStringView keyPath, QStringView name, std::uint32_t value,
                                QString *reason) const
{
    return WriteString(keyPath, name, QString::number(value), reason);
}

std::unique_ptr<QSettings> OpenUserProfile()
{
    // An INI file in the user's own settings location under fixed organisation and application
    // names; it gets none of the store's ownership checks.
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("Halvik"), QStringLiteral("Kavelmark"));
}

} // namespace platform
