#pragma once

#include <QString>

#include <optional>

namespace platform {

// Where the DDE services of one user meet: a folder only that user can enter, holding one
// listening socket per registered service.
//
// The folder is "kavelmark-dde" in $XDG_RUNTIME_DIR when that names an absolute path, else
// "/tmp/kavelmark-dde-<uid>". It is created with mode 0700; an existing one is used only when
// it is a real folder (not a link) owned by the user and closed to the group and to others.

// The folder, created when missing; nothing, with the reason, when it cannot be used.
std::optional<QString> DdeFolder(QString *reason = nullptr);

// The socket of a service in `folder`. Service names compare without regard to case, so the
// name is case-folded; characters other than ASCII letters, digits, '.', '_' and '-' are
// written as %XX bytes of their UTF-8. Nothing when the path would be too long for a socket.
std::optional<QString> DdeServicePath(const QString &folder, const QString &service);

// True when the process at the other end of the connected Unix-domain socket runs as the
// same user as this one (the credentials the kernel recorded at connect time).
bool DdePeerIsSameUser(int fd);

} // namespace platform
