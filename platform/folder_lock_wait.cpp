#include "platform/folder_lock_wait.h"

#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace platform {

namespace {

// A folder as the system knows it, whatever name it was opened by.
using FolderId = std::pair<dev_t, ino_t>;

// What the callers waiting for one folder's lock share with the thread that waits for it.
struct FolderWait {
    std::condition_variable turn;
    UniqueFd handed; // a descriptor of the folder holding its lock, for one waiting caller to take
    int waiting = 0; // callers waiting now
    int error = 0;   // why the lock cannot be got: every caller waiting gets it
};

// The waits under way, one per folder. Never destroyed: a wait may outlive main().
struct FolderWaits {
    std::mutex mutex;
    std::map<FolderId, std::shared_ptr<FolderWait>> waits;
};

FolderWaits &folderWaits()
{
    static FolderWaits *const waits = new FolderWaits;
    return *waits;
}

// The thread of `wait`: takes the folder's lock on `fd` and hands it to a waiting caller, and
// while others wait, takes it again on another descriptor for the next. Ends once it has got
// the lock with no one else waiting, or the lock fails.
void waitForLock(const std::shared_ptr<FolderWait> &wait, FolderId folder, UniqueFd fd)
{
    FolderWaits &waits = folderWaits();
    for (;;) {
        int error = 0;
        while (::flock(fd.get(), LOCK_EX) != 0 && (error = errno) == EINTR)
            error = 0;
        const std::lock_guard lock(waits.mutex);
        UniqueFd next;
        if (error == 0 && wait->waiting > 0) {
            // The others waiting get their turns on a descriptor of their own.
            if (wait->waiting > 1) {
                next.reset(::openat(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (!next)
                    wait->error = errno;
            }
            wait->handed = std::move(fd);
        } else {
            wait->error = error;
        }
        wait->turn.notify_all();
        // Callers who join the folder's wait from now on start a new one. Closing a descriptor
        // that no one took lets the lock go.
        if (!next) {
            if (const auto entry = waits.waits.find(folder); entry != waits.waits.end() && entry->second == wait)
                waits.waits.erase(entry);
            return;
        }
        fd = std::move(next);
    }
}

// The wait for `folder`, started on a descriptor of its own when there is none; nothing, with
// the errno, when it cannot be started.
std::shared_ptr<FolderWait> joinWait(FolderWaits &waits, FolderId folder, int fd, int &error)
{
    if (const auto entry = waits.waits.find(folder); entry != waits.waits.end())
        return entry->second;
    UniqueFd own(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!own) {
        error = errno;
        return nullptr;
    }
    auto wait = std::make_shared<FolderWait>();
    try {
        std::thread(waitForLock, wait, folder, std::move(own)).detach();
    } catch (const std::system_error &) {
        error = EAGAIN;
        return nullptr;
    }
    waits.waits.emplace(folder, wait);
    return wait;
}

} // namespace

int LockFolderWithin(UniqueFd &folder, std::chrono::milliseconds limit)
{
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0)
        return errno;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    FolderWaits &waits = folderWaits();
    std::unique_lock lock(waits.mutex);
    int error = 0;
    const std::shared_ptr<FolderWait> wait = joinWait(waits, {status.st_dev, status.st_ino}, folder.get(), error);
    if (!wait)
        return error;
    ++wait->waiting;
    const bool answered = wait->turn.wait_until(lock, deadline, [&] { return wait->handed || wait->error != 0; });
    --wait->waiting;
    if (!answered)
        return EWOULDBLOCK; // the wait goes on without this caller
    if (!wait->handed)
        return wait->error;
    folder = std::move(wait->handed);
    return 0;
}

} // namespace platform
