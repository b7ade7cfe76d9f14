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

// The thread that waits for one folder's lock, and what the callers waiting for it see.
struct FolderWait {
    std::condition_variable finished;
    UniqueFd fd;      // the thread's own descriptor of the folder; holds the lock once it is got
    int waiting = 0;  // callers waiting now
    bool done = false;
    int error = 0;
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

void waitForLock(const std::shared_ptr<FolderWait> &wait, FolderId folder)
{
    int error = 0;
    while (::flock(wait->fd.get(), LOCK_EX) != 0 && (error = errno) == EINTR)
        error = 0;
    FolderWaits &waits = folderWaits();
    const std::lock_guard lock(waits.mutex);
    if (const auto entry = waits.waits.find(folder); entry != waits.waits.end() && entry->second == wait)
        waits.waits.erase(entry);
    wait->done = true;
    wait->error = error;
    if (wait->waiting == 0)
        wait->fd.reset(); // no one to hand the lock to: closing the folder lets it go
    wait->finished.notify_all();
}

// The wait for `folder`, started on a descriptor of its own when there is none; nothing, with
// the errno, when it cannot be started.
std::shared_ptr<FolderWait> joinWait(FolderWaits &waits, FolderId folder, int fd, int &error)
{
    std::shared_ptr<FolderWait> &slot = waits.waits[folder];
    if (slot)
        return slot;
    auto wait = std::make_shared<FolderWait>();
    wait->fd.reset(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    error = wait->fd ? 0 : errno;
    if (error == 0) {
        try {
            std::thread(waitForLock, wait, folder).detach();
        } catch (const std::system_error &) {
            error = EAGAIN;
        }
    }
    if (error != 0) {
        waits.waits.erase(folder);
        return nullptr;
    }
    slot = wait;
    return wait;
}

} // namespace

int LockFolderWithin(UniqueFd &folder, std::chrono::milliseconds limit)
{
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0)
        return errno;
    const FolderId id {status.st_dev, status.st_ino};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    FolderWaits &waits = folderWaits();
    std::unique_lock lock(waits.mutex);
    for (;;) {
        int error = 0;
        const std::shared_ptr<FolderWait> wait = joinWait(waits, id, folder.get(), error);
        if (!wait)
            return error;
        ++wait->waiting;
        const bool done = wait->finished.wait_until(lock, deadline, [&] { return wait->done; });
        --wait->waiting;
        if (!done)
            return EWOULDBLOCK; // the wait goes on without this caller
        if (wait->error != 0)
            return wait->error;
        if (wait->fd) {
            folder = std::move(wait->fd);
            return 0;
        }
        // Another caller took this turn: wait for the next one.
    }
}

} // namespace platform
