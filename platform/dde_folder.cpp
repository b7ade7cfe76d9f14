/*
 * Finds and vets the per-user folder where DDE sockets live, turns a service name into a socket
 * path inside it, and checks which user a connected peer runs as. DdeFolder comes first; its
 * result is the folder argument of DdeServicePath, and DdePeerIsSameUser is applied to sockets
 * after connect or accept. Failures come back as an empty optional, with a text through the
 * optional reason pointer.
 */
#include "platform/dde_folder.h"

#include "platform/errno_text.h"

#include <QFile>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// Shared failure path: it fills the reason only when the caller asked for one, so callers may pass
// nullptr.
std::optional<QString> refuse(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

} // namespace

std::optional<QString> DdeFolder(QString *reason)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Only an absolute XDG_RUNTIME_DIR is used; an unset, empty or relative value falls back to a
    // name in /tmp made distinct by the effective uid, e.g. uid 1000 gives
    // /tmp/kavelmark-dde-1000.
    const QString folder = runtime.startsWith(u'/')
                               ? runtime + QStringLiteral("/kavelmark-dde")
                               : QStringLiteral("/tmp/kavelmark-dde-%1").arg(::geteuid());
    const QByteArray path = QFile::encodeName(folder);
    // EEXIST is not an error, since the folder may remain from an earlier run; the checks below
    // decide whether it may be used. A new folder gets 0700 less the umask, which can only remove
    // bits.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return refuse(reason, folder + QStringLiteral(": ") + ErrnoText(errno));
    struct stat status {};
    // lstat, not stat, so a symbolic link under this name is seen as a link and refused by the
    // folder test below instead of being followed.
    if (::lstat(path.constData(), &status) != 0)
        return refuse(reason, folder + QStringLiteral(": ") + ErrnoText(errno));
    if (!S_ISDIR(status.st_mode))
        return refuse(reason, folder + QStringLiteral(": not a folder"));
    if (status.st_uid != ::geteuid())
        return refuse(reason, folder + QStringLiteral(": owned by another user"));
    // 077 masks every group and other permission bit; mode 0750 leaves 050 and is refused.
    if ((status.st_mode & 077) != 0)
        return refuse(reason, folder + QStringLiteral(": open to its group or to others"));
    return folder;
}

std::optional<QString> DdeServicePath(const QString &folder, const QString &service)
{
    QString name;
    // Case folding comes before encoding, so names that differ only by case map to one socket,
    // e.g. "Excel" and "EXCEL" both give "excel".
    for (const char byte : service.toCaseFolded().toUtf8()) {
        const unsigned char c = static_cast<unsigned char>(byte);
        // Any other byte, '%' included, becomes '%' and two upper-case hex digits, e.g. a space
        // (0x20) gives %20; because '%' is itself escaped, two different case-folded names cannot
        // produce the same path.
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')
            name += QChar(c);
        else
            name += QStringLiteral("%%1").arg(c, 2, 16, QChar(u'0')).toUpper();
    }
    // A leading dot would make "." or ".." of a service of those names.
    if (name.startsWith(u'.'))
        name.replace(0, 1, QStringLiteral("%2E"));
    const QString path = folder + u'/' + name;
    // An empty result comes only from an empty service name. The encoded path must be shorter than
    // sun_path so that a terminating zero byte still fits.
    if (name.isEmpty() || QFile::encodeName(path).size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return std::nullopt;
    return path;
}

bool DdePeerIsSameUser(int fd)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    // SO_PEERCRED reports the peer's credentials; the length check refuses a short answer, and the
    // uid is compared with the effective uid, the same one the folder checks use.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0
           && length == sizeof credentials && credentials.uid == ::geteuid();
}

} // namespace platform
