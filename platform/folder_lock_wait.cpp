#include "platform/folder_lock_wait.h"

#include "platform/format.h"
#include "platform/lock_holder.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

using namespace std::chrono_literals;

// A folder as the system knows it, whatever name it was opened by.
using FolderId = std::pair<dev_t, ino_t>;

// How often a caller whose time is over looks again for who holds the lock, when the lock was
// let go just as it looked, and how long it waits each time for its folder's waiting thread to
// hand on a lock that thread has just got.
constexpr int kLooks = 3;
constexpr auto kHandOn = 200ms;

// How many times in a row a caller that ends hands the lock straight to the next one waiting,
// without letting it go. Then it lets it go once, so that other processes waiting for the
// folder get their chance; the folder's waiting thread takes it again for this process's next.
constexpr int kHandOversInARow = 16;

// A caller waiting for a folder's lock.
struct Ticket {
    std::uint64_t number = 0;
    QString what;
    std::condition_variable turn; // told when the caller's turn has come, or the lock failed
    UniqueFd handed;              // the lock, once it is this caller's turn
    int error = 0;                // why the lock cannot be got
};

// One folder's lock as this process uses it.
struct Folder {
    std::deque<Ticket *> queue; // the callers waiting, first come first
    bool waiting = false;       // the thread that waits for the lock runs
    std::uint64_t holder = 0;   // the ticket of this process's holder of the lock; 0: none
    QString holderWhat;
    int handOvers = 0; // hand-overs from caller to caller since the lock was last got
    // Told when the waiting thread has handed the lock on, for callers whose time is over and
    // who wait for that.
    std::condition_variable handedOn;
};

// The folders this process locks now or waits for. Never destroyed: a waiting thread may
// outlive main().
struct Folders {
    std::mutex mutex;
    std::map<FolderId, Folder> folders;
    std::uint64_t lastTicket = 0;
};

Folders &folders();

// A fork copies only the thread that forks: the mutex is taken over the fork, so that a child
// never gets it locked by a thread it does not have.
void takeMutexForFork()
{
    folders().mutex.lock();
}

void letMutexGoAfterFork()
{
    folders().mutex.unlock();
}

Folders &folders()
{
    static Folders *const all = [] {
        auto *const created = new Folders;
        ::pthread_atfork(takeMutexForFork, letMutexGoAfterFork, letMutexGoAfterFork);
        return created;
    }();
    return *all;
}

// Forgets `folder` when this process neither holds nor waits for its lock. Under the mutex.
void forgetWhenIdle(Folders &all, FolderId id, const Folder &folder)
{
    if (folder.queue.empty() && !folder.waiting && folder.holder == 0)
        all.folders.erase(id);
}

void failWaiting(Folder &folder, int error)
{
    for (Ticket *ticket : folder.queue) {
        ticket->error = error;
        ticket->turn.notify_one();
    }
    folder.queue.clear();
}

// Gives the lock, held on `fd`, to the caller that has waited longest. Under the mutex.
void handToFirst(Folder &folder, UniqueFd fd)
{
    Ticket *first = folder.queue.front();
    folder.queue.pop_front();
    folder.holder = first->number;
    folder.holderWhat = first->what;
    first->handed = std::move(fd);
    first->turn.notify_one();
}

int tryLock(int fd)
{
    int error = 0;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0 && (error = errno) == EINTR)
        error = 0;
    return error;
}

// The thread that waits for the lock of `id` on `fd`: hands it to the caller that has waited
// longest and, while others wait, takes it again on another descriptor for the next. Ends once
// it has got the lock with no one waiting (letting it go), or the lock fails.
void waitForLock(FolderId id, UniqueFd fd)
{
    Folders &all = folders();
    for (;;) {
        int error = 0;
        while (::flock(fd.get(), LOCK_EX) != 0 && (error = errno) == EINTR)
            error = 0;
        const std::lock_guard lock(all.mutex);
        Folder &folder = all.folders.at(id);
        UniqueFd next;
        if (error != 0) {
            failWaiting(folder, error);
        } else if (!folder.queue.empty()) {
            folder.handOvers = 0;
            if (folder.queue.size() > 1) {
                next.reset(::openat(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                error = next ? 0 : errno;
            }
            handToFirst(folder, std::move(fd));
            if (error != 0)
                failWaiting(folder, error);
        }
        folder.handedOn.notify_all();
        if (!next) {
            // A descriptor no one took lets the lock go as it closes.
            fd.reset();
            folder.waiting = false;
            forgetWhenIdle(all, id, folder);
            return;
        }
        fd = std::move(next);
    }
}

// Who holds the lock of `id`, as far as this process can tell: itself, working for someone,
// or another process. Empty when no one else is known to: the lock was let go just now, or
// the system does not show its holder. `ownThread` tells whether this process's waiting
// thread holds it, about to hand it on.
QString holderOf(const Folder &folder, FolderId id, bool &ownThread)
{
    ownThread = false;
    if (folder.holder != 0)
        return Format(u"this process, for %s", folder.holderWhat);
    const std::optional<pid_t> pid = FlockHolder(id.first, id.second);
    if (!pid)
        return {};
    ownThread = *pid == ::getpid();
    return ownThread ? QString() : ProcessName(*pid);
}

} // namespace

HeldFolderLock::HeldFolderLock(UniqueFd fd, dev_t device, ino_t inode, std::uint64_t ticket)
    : m_fd(std::move(fd)), m_device(device), m_inode(inode), m_ticket(ticket)
{
}

HeldFolderLock::~HeldFolderLock()
{
    release();
}

HeldFolderLock::HeldFolderLock(HeldFolderLock &&other) noexcept
    : m_fd(std::move(other.m_fd)), m_device(other.m_device), m_inode(other.m_inode),
      m_ticket(std::exchange(other.m_ticket, 0))
{
}

HeldFolderLock &HeldFolderLock::operator=(HeldFolderLock &&other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::move(other.m_fd);
        m_device = other.m_device;
        m_inode = other.m_inode;
        m_ticket = std::exchange(other.m_ticket, 0);
    }
    return *this;
}

void HeldFolderLock::release()
{
    if (!m_fd)
        return;
    Folders &all = folders();
    const std::lock_guard lock(all.mutex);
    const FolderId id {m_device, m_inode};
    const auto entry = all.folders.find(id);
    if (entry == all.folders.end() || entry->second.holder != m_ticket) {
        m_fd.reset();
        return;
    }
    Folder &folder = entry->second;
    // The next caller of this process gets the lock as it stands, without a wait, a while.
    if (!folder.queue.empty() && folder.handOvers < kHandOversInARow) {
        ++folder.handOvers;
        handToFirst(folder, std::move(m_fd));
        return;
    }
    // Letting the lock go: the folder's waiting thread takes it again for those who wait.
    m_fd.reset();
    folder.holder = 0;
    folder.holderWhat.clear();
    forgetWhenIdle(all, id, folder);
}

HeldFolderLock LockFolder(UniqueFd fd, std::optional<std::chrono::milliseconds> limit, const QString &what,
                          FolderLockRefusal &refusal)
{
    refusal = {};
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        refusal.error = errno;
        return {};
    }
    const FolderId id {status.st_dev, status.st_ino};
    const auto deadline = std::chrono::steady_clock::now() + limit.value_or(0ms);
    Folders &all = folders();
    std::unique_lock lock(all.mutex);
    Folder &folder = all.folders[id];
    Ticket ticket;
    ticket.number = ++all.lastTicket;
    ticket.what = what;
    const auto take = [&](UniqueFd held) {
        folder.holder = ticket.number;
        folder.holderWhat = what;
        folder.handOvers = 0;
        return HeldFolderLock(std::move(held), id.first, id.second, ticket.number);
    };
    const auto refuse = [&](int error, const QString &holder) {
        refusal = {error, holder};
        forgetWhenIdle(all, id, folder);
        return HeldFolderLock();
    };
    bool ownThread = false;

    // A free folder is taken at once only when no one of this process waits for it: those who
    // came first get it first.
    if (folder.queue.empty()) {
        const int error = tryLock(fd.get());
        if (error == 0)
            return take(std::move(fd));
        if (error != EWOULDBLOCK || !limit)
            return refuse(error, error == EWOULDBLOCK ? holderOf(folder, id, ownThread) : QString());
    } else if (!limit) {
        return refuse(EWOULDBLOCK, holderOf(folder, id, ownThread));
    }
    if (!folder.waiting) {
        UniqueFd own(::openat(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!own)
            return refuse(errno, {});
        try {
            std::thread(waitForLock, id, std::move(own)).detach();
        } catch (const std::system_error &) {
            return refuse(EAGAIN, {});
        }
        folder.waiting = true;
    }
    folder.queue.push_back(&ticket);
    const auto answered = [&] { return ticket.handed.valid() || ticket.error != 0; };
    ticket.turn.wait_until(lock, deadline, answered);

    // The time is over: the caller gives up only while someone else holds the lock.
    for (int look = 0; !answered(); ++look) {
        const int error = tryLock(fd.get());
        if (error == 0 || error != EWOULDBLOCK || look == kLooks) {
            std::erase(folder.queue, &ticket);
            if (error == 0)
                return take(std::move(fd));
            return refuse(error, error == EWOULDBLOCK ? holderOf(folder, id, ownThread) : QString());
        }
        const QString holder = holderOf(folder, id, ownThread);
        if (!holder.isEmpty()) {
            std::erase(folder.queue, &ticket);
            return refuse(EWOULDBLOCK, holder);
        }
        if (ownThread)
            folder.handedOn.wait_for(lock, kHandOn, [&] { return answered() || folder.holder != 0; });
    }
    if (ticket.error != 0)
        return refuse(ticket.error, {});
    return HeldFolderLock(std::move(ticket.handed), id.first, id.second, ticket.number);
}

} // namespace platform
