/*
 * Wraps a POSIX access control list read from an open file descriptor, so it can be fitted to a
 * permission mode and written to another descriptor. OfFile reads the list, but keeps none when
 * the file has only its mode bits or its file system supports no lists. FitToMode rewrites the
 * owner, group, mask and other entries from a mode. ApplyTo sets the list, or a plain one built
 * from the mode, then the mode bits. The object owns the list and frees it once; a move leaves the
 * source empty.
 */
#include "platform/access_list.h"

#include <cerrno>
#include <utility>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>

namespace platform {

namespace {

// No access list, as the system says it: the file's file system keeps none.
bool isUnsupported(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP;
}

acl_t asList(void *list)
{
    return static_cast<acl_t>(list);
}

bool setPermissions(acl_entry_t entry, mode_t bits)
{
    acl_permset_t permissions = nullptr;
    if (acl_get_permset(entry, &permissions) != 0 || acl_clear_perms(permissions) != 0)
        return false;
    return (!(bits & 04) || acl_add_perm(permissions, ACL_READ) == 0)
           && (!(bits & 02) || acl_add_perm(permissions, ACL_WRITE) == 0)
           && (!(bits & 01) || acl_add_perm(permissions, ACL_EXECUTE) == 0)
           && acl_set_permset(entry, permissions) == 0;
}

} // namespace

AccessList::~AccessList()
{
    if (m_list)
        acl_free(m_list);
}

AccessList::AccessList(AccessList &&other) noexcept : m_list(std::exchange(other.m_list, nullptr)) {}

AccessList &AccessList::operator=(AccessList &&other) noexcept
{
    if (this != &other) {
        if (m_list)
            acl_free(m_list);
        m_list = std::exchange(other.m_list, nullptr);
    }
    return *this;
}

std::optional<AccessList> AccessList::OfFile(int fd)
{
    const int extended = acl_extended_fd(fd);
    // acl_extended_fd gives 0 when the file has only the entries matching its mode, and an empty
    // object then stands for that case.
    if (extended == 0 || (extended < 0 && isUnsupported(errno)))
        return AccessList();
    if (extended < 0)
        return std::nullopt;
    acl_t list = acl_get_fd(fd);
    if (!list)
        return isUnsupported(errno) ? std::optional<AccessList>(AccessList()) : std::nullopt;
    return AccessList(list);
}

bool AccessList::FitToMode(mode_t mode, bool groupToo)
{
    if (!m_list)
        return true;
    acl_t list = asList(m_list);
    if (acl_valid(list) != 0)
        return false;
    // The first pass only learns whether a mask entry exists, because the second pass needs that
    // before it reaches the group entry.
    bool hasMask = false;
    acl_entry_t entry = nullptr;
    for (int found = acl_get_entry(list, ACL_FIRST_ENTRY, &entry); found == 1;
         found = acl_get_entry(list, ACL_NEXT_ENTRY, &entry)) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        if (acl_get_tag_type(entry, &tag) != 0)
            return false;
        hasMask = hasMask || tag == ACL_MASK;
    }
    for (int found = acl_get_entry(list, ACL_FIRST_ENTRY, &entry); found == 1;
         found = acl_get_entry(list, ACL_NEXT_ENTRY, &entry)) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        if (acl_get_tag_type(entry, &tag) != 0)
            return false;
        // With mode 0754 the owner gets 7, other gets 4 and the mask gets 5. The owning group gets
        // 5 only when groupToo is set or there is no mask. Named user and group entries are left
        // as they are.
        const bool fitted = tag == ACL_USER_OBJ ? setPermissions(entry, (mode >> 6) & 07)
                            : tag == ACL_OTHER  ? setPermissions(entry, mode & 07)
                            : tag == ACL_MASK || (tag == ACL_GROUP_OBJ && (groupToo || !hasMask))
                                ? setPermissions(entry, (mode >> 3) & 07)
                                : true;
        if (!fitted)
            return false;
    }
    return true;
}

bool AccessList::ApplyTo(int fd, mode_t mode) const
{
    if (m_list) {
        if (acl_set_fd(fd, asList(m_list)) != 0)
            return false;
    } else {
        // A list equal to the mode is no list: the system removes the one the file had.
        acl_t plain = acl_from_mode(mode);
        if (!plain)
            return false;
        // A file system without access lists counts as success here. errno is saved across
        // acl_free so the caller sees the error of the failed set.
        const bool set = acl_set_fd(fd, plain) == 0 || isUnsupported(errno);
        const int error = errno;
        acl_free(plain);
        if (!set) {
            errno = error;
            return false;
        }
    }
    // Both paths set the mode bits after the list. When fchmod fails the result is false, with
    // fchmod's errno.
    return ::fchmod(fd, mode) == 0;
}

} // namespace platform
