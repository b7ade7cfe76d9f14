#include "platform/atomic_save.h"

#include "platform/access_list.h"
#include "platform/errno_text.h"
#include "platform/folder_lock_wait.h"
#include "platform/format.h"
#include "platform/refusal.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr char kCopyMarker[] = ".save-";
constexpr int kCopySuffixLength = 6;
constexpr char kSuffixCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kCreateTries = 100;
// The links the system follows in one name before it gives up.
constexpr int kMaxLinks = 40;

// What every copy of a save of the file `name` begins with: a dot, the name (cut so that the
// whole copy's name stays within the system's limit) and the marker.
QByteArray copyPrefix(const QByteArray &name)
{
    const qsizetype room = NAME_MAX - 1 - qsizetype(sizeof kCopyMarker - 1) - kCopySuffixLength;
    return '.' + name.left(room) + kCopyMarker;
}

bool isCopySuffix(const char *suffix)
{
    return std::strlen(suffix) == std::size_t(kCopySuffixLength)
           && std::strspn(suffix, kSuffixCharacters) == std::size_t(kCopySuffixLength);
}

// Removes the copies of saves of `name` from the folder open on `folder`; the caller holds its
// save lock, so no save that is still running owns one of them.
void removeCopies(int folder, const QByteArray &name)
{
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return;
    DIR *entries = ::fdopendir(listed);
    if (!entries) {
        ::close(listed);
        return;
    }
    const QByteArray prefix = copyPrefix(name);
    while (const dirent *entry = ::readdir(entries)) {
        if (std::strncmp(entry->d_name, prefix.constData(), std::size_t(prefix.size())) != 0
            || !isCopySuffix(entry->d_name + prefix.size()))
            continue;
        struct stat status {};
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(entries);
}

// The permissions the saved file is to have: those of the file it replaces, or those a plain
// create gives a new file in its folder (`base`), as `access` asks.
mode_t finalMode(mode_t base, bool existing, const FileAccess &access)
{
    switch (access.writers) {
    case FileAccess::Writers::AsBefore: return base;
    case FileAccess::Writers::OwnerOnly: return (base | S_IRUSR | S_IWUSR) & S_IRWXU;
    case FileAccess::Writers::OwnerAndGroup:
        // The group reads and writes a new file; an existing one it may use as before, no more,
        // so that a file its administrator keeps from the group stays so.
        return existing ? (base | S_IRUSR | S_IWUSR) & ~S_IRWXO : S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP;
    }
    return base;
}

// The absolute name `file` with its folder as the system resolves it (every link and "..", as
// far as the folder exists). Resolved by the system, not by the text: ".." after a link to a
// folder leads to the parent of the link's target.
QByteArray resolvedFolder(const QByteArray &file)
{
    const qsizetype slash = file.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArray("/") : file.left(slash);
    char *real = ::realpath(folder.constData(), nullptr);
    if (!real)
        return file;
    QByteArray resolved(real);
    std::free(real);
    if (!resolved.endsWith('/'))
        resolved += '/';
    return resolved + file.mid(slash + 1);
}

// The name the link `link` (absolute) holds, resolved from the link's folder as the system
// resolves it; nothing when the link cannot be read.
std::optional<QByteArray> nextLink(const QByteArray &link)
{
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link.constData(), target.data(), std::size_t(target.size()));
    if (length <= 0 || length >= target.size())
        return std::nullopt;
    target.truncate(length);
    if (target.startsWith('/'))
        return resolvedFolder(target);
    const QByteArray folder = resolvedFolder(link);
    return resolvedFolder(folder.left(folder.lastIndexOf('/') + 1) + target);
}

std::atomic<std::int64_t> g_waitLimitMs {20'000};

} // namespace

QString SaveTarget(const QString &path)
{
    QByteArray current = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    for (int followed = 0; followed < kMaxLinks; ++followed) {
        struct stat status {};
        if (::lstat(current.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            break;
        // A chain that ends at an existing file: the system's own answer.
        if (char *real = ::realpath(current.constData(), nullptr)) {
            current = real;
            std::free(real);
            break;
        }
        // One that ends at a name that does not exist yet: link by link.
        const std::optional<QByteArray> next = nextLink(current);
        if (!next)
            break;
        current = *next;
    }
    return QFile::decodeName(current);
}

std::chrono::milliseconds SaveFolderLock::WaitLimit()
{
    return std::chrono::milliseconds(g_waitLimitMs.load());
}

void SaveFolderLock::SetWaitLimit(std::chrono::milliseconds limit)
{
    g_waitLimitMs.store(limit.count());
}

SaveFolderLock::SaveFolderLock(const QString &file, Wait wait)
{
    // A NUL would end the name the system sees early: another folder than the one named.
    if (file.contains(QChar(0))) {
        m_reason = Format(u"cannot write %s: it is not a file name", file);
        return;
    }
    const QString folder = QFileInfo(file).absolutePath();
    UniqueFd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        const int error = errno;
        m_reason = Format(u"cannot open the folder %s: %s", folder, ErrnoText(error));
        return;
    }
    FolderLockRefusal refusal;
    m_lock = LockFolder(std::move(fd), wait == Wait::Yes ? std::optional(WaitLimit()) : std::nullopt, file, refusal);
    if (m_lock.held())
        return;
    if (refusal.error != EWOULDBLOCK)
        m_reason = Format(u"cannot lock the folder %s: %s", folder, ErrnoText(refusal.error));
    else if (wait == Wait::Yes)
        m_reason = Format(u"another save holds the folder %s and has not finished", folder);
    else
        m_reason = Format(u"the folder %s is busy with another save", folder);
    if (!refusal.holder.isEmpty())
        m_reason += QStringLiteral(": ") + refusal.holder;
}

FileReplacement::FileReplacement(const SaveFolderLock &folder, const QString &path, FileAccess access)
    : m_folder(folder.folder()), m_path(path), m_name(QFile::encodeName(QFileInfo(path).fileName()))
{
    if (!folder.locked()) {
        m_reason = Format(u"cannot write %s: %s", path, folder.reason());
        return;
    }
    if (m_name.isEmpty() || m_name.contains('\0')) {
        m_reason = Format(u"cannot write %s: it is not a file name", path);
        return;
    }
    removeCopies(m_folder, m_name);

    struct stat old {};
    const std::optional<bool> exists = writableInPlace(path, old);
    if (!exists)
        return;

    // The copy of an existing file is owner-only, and never more than the finished file, from
    // its creation. That of a new file is created as a plain create makes a file in this
    // folder: what the system gives it (the folder's default access list, or the umask where
    // there is none) is what the new file is to have. It is owner-only too once that is known,
    // before it holds anything.
    const mode_t createMode = *exists ? finalMode(old.st_mode & 0777, true, access) & (S_IRUSR | S_IWUSR) : 0666;
    const QByteArray prefix = copyPrefix(m_name);
    int error = EEXIST;
    for (int attempt = 0; attempt < kCreateTries && error == EEXIST; ++attempt) {
        QByteArray name = prefix;
        for (int i = 0; i < kCopySuffixLength; ++i)
            name += kSuffixCharacters[QRandomGenerator::system()->bounded(int(sizeof kSuffixCharacters - 1))];
        m_fd.reset(::openat(m_folder, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode));
        error = m_fd ? 0 : errno;
        if (m_fd)
            m_copyName = name;
    }
    if (!m_fd) {
        fail(Format(u"cannot write %s", path), error);
        return;
    }

    struct stat copy {};
    if (::fstat(m_fd.get(), &copy) != 0) {
        error = errno;
        fail(Format(u"cannot write %s", path), error);
        return;
    }
    if (!*exists) {
        std::optional<AccessList> given = AccessList::OfFile(m_fd.get());
        if (!given) {
            error = errno;
            fail(Format(u"cannot read the access list of %s", path), error);
            return;
        }
        m_accessList = std::move(*given);
        if (::fchmod(m_fd.get(), copy.st_mode & (S_IRUSR | S_IWUSR)) != 0) {
            error = errno;
            fail(Format(u"cannot write %s", path), error);
            return;
        }
    }
    m_mode = finalMode(*exists ? old.st_mode & 0777 : copy.st_mode & 0777, *exists, access);
    // A new file the group is given reads and writes for the group's own entry as well.
    if (!m_accessList.FitToMode(m_mode, !*exists && access.writers == FileAccess::Writers::OwnerAndGroup)) {
        fail(Format(u"cannot write %s: its access list has a form this program does not know", path), 0);
        return;
    }
    if (access.writers == FileAccess::Writers::OwnerAndGroup) {
        if (::fchown(m_fd.get(), uid_t(-1), access.group) != 0) {
            error = errno;
            fail(Format(u"cannot give %s its group", path), error);
        }
    } else if (exists && old.st_gid != copy.st_gid && access.writers == FileAccess::Writers::AsBefore) {
        // A writer outside the old file's group cannot give it that group: it keeps its own.
        if (::fchown(m_fd.get(), uid_t(-1), old.st_gid) != 0 && errno != EPERM) {
            error = errno;
            fail(Format(u"cannot give %s its group", path), error);
        }
    }
}

// Whether the file exists (with its status in `old` and its access list in m_accessList), when
// it may be replaced: when it is a regular file that this process could open for writing where
// it is. The name is not followed: it is what the rename replaces. Opening the file is the
// system's own check, exact for root, for groups and for access lists; the file is not changed
// (no truncation, no creation).
std::optional<bool> FileReplacement::writableInPlace(const QString &path, struct stat &old)
{
    if (::fstatat(m_folder, m_name.constData(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
        if (const int error = errno; error != ENOENT) {
            fail(Format(u"cannot write %s", path), error);
            return std::nullopt;
        }
        return false;
    }
    if (S_ISLNK(old.st_mode)) {
        // Only a chain of links longer than the system follows, or one that goes round, is
        // left to the save.
        fail(Format(u"cannot write %s", path), ELOOP);
        return std::nullopt;
    }
    if (!S_ISREG(old.st_mode)) {
        m_reason = Format(u"cannot write %s: it is not a regular file", path);
        return std::nullopt;
    }
    const UniqueFd inPlace(::openat(m_folder, m_name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!inPlace || ::fstat(inPlace.get(), &old) != 0) {
        const int error = errno;
        fail(Format(u"cannot write %s", path), error);
        return std::nullopt;
    }
    if (!S_ISREG(old.st_mode)) {
        m_reason = Format(u"cannot write %s: it is not a regular file", path);
        return std::nullopt;
    }
    std::optional<AccessList> list = AccessList::OfFile(inPlace.get());
    if (!list) {
        const int error = errno;
        fail(Format(u"cannot read the access list of %s", path), error);
        return std::nullopt;
    }
    m_accessList = std::move(*list);
    return true;
}

FileReplacement::~FileReplacement()
{
    if (m_fd && !m_committed)
        ::unlinkat(m_folder, m_copyName.constData(), 0);
}

bool FileReplacement::fail(const QString &what, int error)
{
    m_reason = error != 0 ? what + QStringLiteral(": ") + ErrnoText(error) : what;
    if (m_fd) {
        ::unlinkat(m_folder, m_copyName.constData(), 0);
        m_fd.reset();
    }
    return false;
}

bool FileReplacement::Commit()
{
    if (!m_fd)
        return false;
    const QString writing = Format(u"cannot write %s", m_path);
    if (::fsync(m_fd.get()) != 0) {
        const int error = errno;
        return fail(writing, error);
    }
    // The file's access list, already as the mode will have it: with a list, the mode's group
    // bits are its mask. A copy of a file without a list loses the one its folder's default
    // list gave it.
    if (!m_accessList.ApplyTo(m_fd.get(), m_mode)) {
        const int error = errno;
        return fail(Format(u"cannot give %s its permissions and access list", m_path), error);
    }
    if (::renameat(m_folder, m_copyName.constData(), m_folder, m_name.constData()) != 0) {
        const int error = errno;
        return fail(writing, error);
    }
    m_committed = true;
    // The rename lasts only once the folder itself is on disk.
    ::fsync(m_folder);
    return true;
}

UniqueFd FileReplacement::Release()
{
    return m_committed ? std::move(m_fd) : UniqueFd();
}

bool SaveFileAtomically(const QString &path, QByteArrayView bytes, QString *reason, FileAccess access)
{
    if (path.contains(QChar(0)))
        return Refused(reason, Format(u"cannot write %s: it is not a file name", path));
    const QString target = SaveTarget(path);
    const SaveFolderLock folder(target);
    if (!folder.locked())
        return Refused(reason, Format(u"cannot write %s: %s", path, folder.reason()));
    return SaveFileAtomically(folder, target, bytes, reason, access);
}

bool SaveFileAtomically(const SaveFolderLock &folder, const QString &path, QByteArrayView bytes,
                        QString *reason, FileAccess access)
{
    FileReplacement copy(folder, path, access);
    if (!copy.IsOpen())
        return Refused(reason, copy.Reason());
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(copy.fd(), bytes.data() + done, std::size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : ENOSPC;
            return Refused(reason, Format(u"cannot write %s: %s", path, ErrnoText(error)));
        }
        done += written;
    }
    if (!copy.Commit())
        return Refused(reason, copy.Reason());
    return true;
}

void RemoveSaveLeftovers(const QString &path)
{
    if (path.contains(QChar(0)))
        return;
    const QString target = SaveTarget(path);
    const QByteArray name = QFile::encodeName(QFileInfo(target).fileName());
    if (name.isEmpty())
        return;
    const SaveFolderLock folder(target, SaveFolderLock::Wait::No);
    if (folder.locked())
        removeCopies(folder.folder(), name);
}

} // namespace platform
