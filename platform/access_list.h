#pragma once

#include <optional>

#include <sys/types.h>

namespace platform {

// The access list of a file (its POSIX access control list), read and written through libacl.
// A file whose permissions are its mode alone has none. With a list, the mode's group bits are
// the list's mask: the most that the named users and groups and the file's group may do. Any
// thread; one object is not shared between threads.
class AccessList {
public:
    // None: the file's permissions are its mode alone.
    AccessList() = default;
    ~AccessList();
    AccessList(AccessList &&other) noexcept;
    AccessList &operator=(AccessList &&other) noexcept;
    AccessList(const AccessList &) = delete;
    AccessList &operator=(const AccessList &) = delete;

    // The list of the open file `fd`: none when it has none (or its file system keeps none);
    // nothing, with errno set, when it cannot be read.
    static std::optional<AccessList> OfFile(int fd);

    bool IsNone() const { return m_list == nullptr; }

    // Makes the list that of a file with the permissions `mode`: its owner's and others'
    // entries and its mask (without a mask, its group's entry) as `mode` says, so that the
    // list, given before the mode, lets no one do more than the finished file will. With
    // `groupToo`, the file's group's entry takes the mode's group bits as well. False when the
    // list has a form this program does not know.
    bool FitToMode(mode_t mode, bool groupToo = false);

    // Gives the open file `fd` this list, or takes its own away when this is none, and then the
    // permissions `mode`. False, with errno set, when the system refuses.
    bool ApplyTo(int fd, mode_t mode) const;

private:
    explicit AccessList(void *list) : m_list(list) {}

    void *m_list = nullptr; // the library's acl_t
};

} // namespace platform
