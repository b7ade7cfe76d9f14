/*
 * Follows the login manager's PrepareForSleep signal over sd-bus and holds a delay inhibitor lock
 * between the announcements. start() opens the bus, subscribes, takes the lock and only then
 * starts the thread, so the first sleep already waits for the host. The thread runs run(), in
 * which the bus callback only queues each announced value. follow() then acts on the queued values
 * in order once the bus has nothing more to dispatch: it releases the lock after the sleep
 * callback and takes it again after the wake callback. The destructor stops the thread through an
 * eventfd before it lets the lock go and frees the bus.
 */
#include "driver/host/sleep_watch.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace devhost {

namespace {

constexpr const char *kLoginService = "org.freedesktop.login1";
constexpr const char *kLoginPath = "/org/freedesktop/login1";
constexpr const char *kLoginManager = "org.freedesktop.login1.Manager";

// sd-bus reports failures as negative errno values. A set bus error is preferred, because its name
// and message say what the other side refused.
std::string Reason(int negativeErrno, const sd_bus_error *error = nullptr)
{
    if (error && sd_bus_error_is_set(error))
        return std::string(error->name) + ": " + (error->message ? error->message : "");
    return std::strerror(-negativeErrno);
}

} // namespace

SleepWatch::SleepWatch(std::function<void()> sleep, std::function<void()> wake)
    : m_sleep(std::move(sleep))
    , m_wake(std::move(wake))
{
}

SleepWatch::~SleepWatch()
{
    // The thread is joinable only when start() got as far as starting it, so m_stopFd is an open
    // eventfd here. The write wakes the poll in run(), and run() then returns.
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_stopFd, &one, sizeof one);
        m_thread.join();
    }
    releaseLock();
    sd_bus_slot_unref(m_match);
    sd_bus_flush_close_unref(m_bus);
    if (m_stopFd >= 0)
        ::close(m_stopFd);
}

bool SleepWatch::start(std::string *error)
{
    int r = sd_bus_open_system(&m_bus);
    if (r < 0) {
        *error = "no system bus: " + Reason(r);
        return false;
    }
    // Only the login manager's own announcements count, not a signal of that name from anyone.
    r = sd_bus_match_signal(m_bus, &m_match, kLoginService, kLoginPath, kLoginManager, "PrepareForSleep",
                            OnPrepareForSleep, this);
    if (r < 0) {
        *error = "cannot listen on the system bus: " + Reason(r);
        return false;
    }
    if (!takeLock(error))
        return false;
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_stopFd < 0) {
        *error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

// Runs inside sd_bus_process on the watch's thread. A message whose body cannot be read as a
// boolean is ignored.
int SleepWatch::OnPrepareForSleep(sd_bus_message *message, void *watch, sd_bus_error *)
{
    int sleeping = 0;
    if (sd_bus_message_read(message, "b", &sleeping) >= 0)
        static_cast<SleepWatch *>(watch)->m_announced.push_back(sleeping != 0);
    return 0;
}

void SleepWatch::run()
{
    for (;;) {
        // A positive result means a message was processed and more may be waiting. The loop
        // therefore dispatches again before it follows announcements or blocks in poll.
        const int r = sd_bus_process(m_bus, nullptr);
        if (r < 0) {
            std::fprintf(stderr, "kavelusbd: the system bus is gone (%s): sleep and resume are no longer followed\n",
                         Reason(r).c_str());
            return;
        }
        if (r > 0)
            continue;
        while (!m_announced.empty()) {
            const bool sleeping = m_announced.front();
            m_announced.pop_front();
            follow(sleeping);
        }
        std::uint64_t until = 0;
        int timeout = -1;
        // sd_bus_get_timeout gives an absolute CLOCK_MONOTONIC time in microseconds, or UINT64_MAX
        // for none. Rounding up keeps poll from waking early: 1500 µs ahead becomes (1500 + 999) /
        // 1000 = 2 ms, and a time already past becomes 0.
        if (sd_bus_get_timeout(m_bus, &until) > 0 && until != UINT64_MAX) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const std::uint64_t nowUsec = std::uint64_t(now.tv_sec) * 1000000u + std::uint64_t(now.tv_nsec) / 1000u;
            timeout = until > nowUsec ? int((until - nowUsec + 999) / 1000) : 0;
        }
        pollfd entries[] = {{sd_bus_get_fd(m_bus), short(sd_bus_get_events(m_bus)), 0}, {m_stopFd, POLLIN, 0}};
        if (::poll(entries, 2, timeout) < 0 && errno != EINTR)
            return;
        // Anything on the stop eventfd ends the thread. The eventfd is never read, since nothing
        // waits on it afterwards.
        if (entries[1].revents)
            return;
    }
}

void SleepWatch::follow(bool sleeping)
{
    // The lock is released only after `sleep` has returned, which is what makes the system wait
    // for it.
    if (sleeping) {
        m_sleep();
        releaseLock();
        return;
    }
    m_wake();
    std::string error;
    // A failed take is only reported. The watch keeps following, and the next wake tries to take
    // the lock again.
    if (!takeLock(&error))
        std::fprintf(stderr, "kavelusbd: the system may sleep without waiting for the units: %s\n", error.c_str());
}

bool SleepWatch::takeLock(std::string *error)
{
    // A lock already held is kept rather than taken twice, so start() and each wake can both call
    // this.
    if (m_lock >= 0)
        return true;
    sd_bus_error failure = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    // Asks for a "delay" inhibitor on "sleep". The reply carries the lock as a file descriptor.
    int r = sd_bus_call_method(m_bus, kLoginService, kLoginPath, kLoginManager, "Inhibit", &failure, &reply, "ssss",
                               "sleep", "kavelusbd", "Controllers are readied for sleep", "delay");
    int fd = -1;
    if (r >= 0)
        r = sd_bus_message_read(reply, "h", &fd);
    if (r >= 0) {
        // The descriptor belongs to the message: the lock is a copy of its own.
        m_lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (m_lock < 0)
            r = -errno;
    }
    if (r < 0)
        *error = "no sleep lock from the login manager: " + Reason(r, &failure);
    // Both the error and the reply are freed on every path. The copy in m_lock outlives the reply.
    sd_bus_error_free(&failure);
    sd_bus_message_unref(reply);
    return r >= 0;
}

void SleepWatch::releaseLock()
{
    // m_lock goes back to -1, so a later release (for example from the destructor after a sleep)
    // closes nothing.
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
}

} // namespace devhost
