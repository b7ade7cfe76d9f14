#pragma once

#include "platform/unique_fd.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

#include <sys/types.h>

namespace platform {

// The exclusive lock (flock) of a folder, taken in turns by the callers of this process: those
// that wait for it get it in the order they came, and one that comes while others wait queues
// behind them, even when the folder is free for a moment.
//
// The system's lock has no time limit, so a thread of its own waits for it, on a descriptor of
// its own: one such thread per folder waits for every caller that waits for that folder now,
// and goes on waiting when they give up, so that callers that give up on a folder that is
// never let go (a stopped process, a hung network file system) leave one thread and one
// descriptor behind, however many they are. Each time it gets the lock it hands it to the
// caller that has waited longest, and takes it again for the next while others wait; when
// none is waiting, it lets the lock go at once and ends. A caller that ends while others wait
// hands the lock straight to the one that has waited longest, without letting it go, a few
// times in a row; then it lets it go once, so that other processes waiting for the folder get
// their chance. A caller gives up only when its time is over while someone else holds the
// lock, and is told who. Any thread, and a child process forked meanwhile; the descriptors it
// inherits hold the locks of the folders they hold, and any lock they get later, until it
// closes them or ends.

// Why a lock was not taken: the errno of the failed lock, EWOULDBLOCK when someone else holds
// it (after `limit`, when waiting), with `holder` then saying who as far as the system tells:
// this process's work on a file ("this process, for <what>"), or another process ("process
// 1234 (kavelmark)"); empty when unknown.
struct FolderLockRefusal {
    int error = 0;
    QString holder;
};

// The lock, held by this process until the object goes out of scope.
class HeldFolderLock {
public:
    HeldFolderLock() = default;
    ~HeldFolderLock();
    HeldFolderLock(HeldFolderLock &&other) noexcept;
    HeldFolderLock &operator=(HeldFolderLock &&other) noexcept;
    HeldFolderLock(const HeldFolderLock &) = delete;
    HeldFolderLock &operator=(const HeldFolderLock &) = delete;

    bool held() const { return m_fd.valid(); }
    // The folder, open for reading, on the descriptor that holds its lock.
    int fd() const { return m_fd.get(); }

private:
    friend HeldFolderLock LockFolder(UniqueFd folder, std::optional<std::chrono::milliseconds> limit,
                                     const QString &what, FolderLockRefusal &refusal);
    HeldFolderLock(UniqueFd fd, dev_t device, ino_t inode, std::uint64_t ticket);
    void release();

    UniqueFd m_fd;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::uint64_t m_ticket = 0;
};

// Takes the lock of the folder open on `folder` for `what` (a description of what the holder
// does, that callers who give up meanwhile are told), waiting at most `limit` while others
// hold it, or not at all without a limit. Either the lock, held, or why not.
HeldFolderLock LockFolder(UniqueFd folder, std::optional<std::chrono::milliseconds> limit, const QString &what,
                          FolderLockRefusal &refusal);

} // namespace platform
