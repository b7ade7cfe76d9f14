#pragma once

#include <QByteArray>

#include <optional>

#include <sys/types.h>

namespace platform {

// The access list of a file (its POSIX access control list), as the system keeps it: the bytes
// of the file's attribute system.posix_acl_access. A file whose permissions are its mode alone
// has none. With a list, the mode's group bits are the list's mask: the most that the named
// users and groups and the file's group may do. Any thread.

// The access list of the open file `fd`: empty when it has none (or its file system keeps none);
// nothing, with errno set, when it cannot be read.
std::optional<QByteArray> ReadAccessList(int fd);

// Gives the open file `fd` the access list `list` (as ReadAccessList gives it), or takes its
// list away when `list` is empty. False, with errno set, when the system refuses.
bool WriteAccessList(int fd, const QByteArray &list);

// The access list of a file with the permissions `mode`, made from the old file's `list`: its
// owner's and others' entries and its mask (without a mask, its group's entry) as `mode` says,
// so that the list, given before the mode, lets no one do more than the finished file will.
// Nothing when `list` is not one the system stores.
std::optional<QByteArray> AccessListForMode(const QByteArray &list, mode_t mode);

} // namespace platform
