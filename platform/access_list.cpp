#include "platform/access_list.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <endian.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/xattr.h>

namespace platform {

namespace {

constexpr char kAccessListAttribute[] = "system.posix_acl_access";

// No access list, as the system says it: the file has none, or its file system keeps none.
bool isNoList(int error)
{
    return error == ENODATA || error == EOPNOTSUPP;
}

// Whether `list` has the system's form: its version, then whole entries.
bool isStoredList(const QByteArray &list)
{
    posix_acl_xattr_header header {};
    if (list.size() < qsizetype(sizeof header)
        || (list.size() - qsizetype(sizeof header)) % qsizetype(sizeof(posix_acl_xattr_entry)) != 0)
        return false;
    std::memcpy(&header, list.constData(), sizeof header);
    return le32toh(header.a_version) == POSIX_ACL_XATTR_VERSION;
}

} // namespace

std::optional<QByteArray> ReadAccessList(int fd)
{
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, kAccessListAttribute, nullptr, 0);
        if (size < 0)
            return isNoList(errno) ? std::optional<QByteArray>(QByteArray()) : std::nullopt;
        QByteArray list(size, '\0');
        const ssize_t read = ::fgetxattr(fd, kAccessListAttribute, list.data(), std::size_t(list.size()));
        if (read >= 0) {
            list.truncate(read);
            return list;
        }
        // The list grew between the two calls: ask its size again.
        if (errno != ERANGE)
            return isNoList(errno) ? std::optional<QByteArray>(QByteArray()) : std::nullopt;
    }
}

bool WriteAccessList(int fd, const QByteArray &list)
{
    if (list.isEmpty())
        return ::fremovexattr(fd, kAccessListAttribute) == 0 || isNoList(errno);
    return ::fsetxattr(fd, kAccessListAttribute, list.constData(), std::size_t(list.size()), 0) == 0;
}

std::optional<QByteArray> AccessListForMode(const QByteArray &list, mode_t mode)
{
    if (!isStoredList(list))
        return std::nullopt;
    std::vector<posix_acl_xattr_entry> entries(std::size_t(list.size() - qsizetype(sizeof(posix_acl_xattr_header)))
                                               / sizeof(posix_acl_xattr_entry));
    std::memcpy(entries.data(), list.constData() + sizeof(posix_acl_xattr_header), entries.size() * sizeof entries[0]);
    const bool hasMask = std::any_of(entries.begin(), entries.end(),
                                     [](const posix_acl_xattr_entry &entry) { return le16toh(entry.e_tag) == ACL_MASK; });
    const auto bits = [&](int shift) { return std::uint16_t((mode >> shift) & 07); };
    for (posix_acl_xattr_entry &entry : entries) {
        const std::uint16_t tag = le16toh(entry.e_tag);
        std::uint16_t perm = le16toh(entry.e_perm);
        if (tag == ACL_USER_OBJ)
            perm = bits(6);
        else if (tag == ACL_OTHER)
            perm = bits(0);
        else if (tag == ACL_MASK || (tag == ACL_GROUP_OBJ && !hasMask))
            perm = bits(3);
        entry.e_perm = htole16(perm);
    }
    QByteArray changed = list.left(sizeof(posix_acl_xattr_header));
    changed.append(reinterpret_cast<const char *>(entries.data()), qsizetype(entries.size() * sizeof entries[0]));
    return changed;
}

} // namespace platform
