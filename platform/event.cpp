#include "platform/event.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

struct Event::Handle {
    int fd = -1;
    Reset reset = Reset::Manual;
    // Set by set() before it writes, cleared by whoever takes the counter to zero after it has:
    // while it is set the event is signalled or about to be, so another set() has nothing to
    // do and makes no system call. A write from elsewhere leaves it clear; set() then writes.
    mutable std::atomic<bool> signalled{false};
    // Set once the descriptor has been handed out (fd()): from then on a write from elsewhere
    // can signal the event without this process knowing, and isSet must ask the system.
    mutable std::atomic<bool> exported{false};

    Handle(int descriptor, Reset mode, bool initiallySet) : fd(descriptor), reset(mode), signalled(initiallySet) {}
    ~Handle() { ::close(fd); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
};

namespace {

using Clock = std::chrono::steady_clock;

// Takes the counter to zero; true when it was signalled. Several waiters may race for an
// auto-reset event: only the one whose read succeeds has it.
bool Consume(int fd)
{
    std::uint64_t value = 0;
    ssize_t n;
    do
        n = ::read(fd, &value, sizeof value);
    while (n < 0 && errno == EINTR);
    return n == sizeof value;
}

bool Readable(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    int n;
    do
        n = ::poll(&entry, 1, 0);
    while (n < 0 && errno == EINTR);
    return n > 0 && (entry.revents & POLLIN) != 0;
}

// Milliseconds left until `deadline` for poll(): -1 without a deadline, 0 when it has passed.
int PollTimeout(const std::optional<Clock::time_point> &deadline)
{
    if (!deadline)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    if (left.count() <= 0)
        return 0;
    return left.count() > 1'000'000'000 ? 1'000'000'000 : int(left.count());
}

} // namespace

Event::Event(Reset reset, bool initiallySet)
{
    const int fd = ::eventfd(initiallySet ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    m_handle = std::make_shared<const Handle>(fd, reset, initiallySet);
}

void Event::set() const
{
    if (m_handle->signalled.exchange(true, std::memory_order_acq_rel))
        return;
    const std::uint64_t one = 1;
    ssize_t n;
    do
        n = ::write(m_handle->fd, &one, sizeof one);
    while (n < 0 && errno == EINTR);
    // EAGAIN means the counter is at its limit: the event is signalled already.
}

void Event::reset() const
{
    consume();
}

// Clearing the mark after the counter, never before: a set() in between finds the mark still
// set and leaves the event reset, as if it had come before this reset; the other order could
// leave the mark set on a reset event, and every later set() would do nothing.
bool Event::consume() const
{
    const bool taken = Consume(m_handle->fd);
    m_handle->signalled.store(false, std::memory_order_release);
    return taken;
}

bool Event::isSet() const
{
    if (m_handle->signalled.load(std::memory_order_acquire))
        return true;
    return m_handle->exported.load(std::memory_order_acquire) && Readable(m_handle->fd);
}

int Event::fd() const
{
    m_handle->exported.store(true, std::memory_order_release);
    return m_handle->fd;
}

Event::Reset Event::resetMode() const
{
    return m_handle->reset;
}

bool Event::wait(std::chrono::milliseconds timeout) const
{
    return waitAny(std::span<const Event>(this, 1), timeout).has_value();
}

std::optional<std::size_t> Event::waitAny(std::span<const Event> events,
                                          std::chrono::milliseconds timeout)
{
    std::optional<Clock::time_point> deadline;
    if (timeout.count() >= 0)
        deadline = Clock::now() + timeout;
    std::vector<pollfd> entries(events.size());
    for (;;) {
        for (std::size_t i = 0; i < events.size(); ++i)
            entries[i] = {events[i].m_handle->fd, POLLIN, 0};
        const int n = ::poll(entries.data(), entries.size(), PollTimeout(deadline));
        if (n < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "poll");
        for (std::size_t i = 0; n > 0 && i < events.size(); ++i) {
            if ((entries[i].revents & POLLIN) == 0)
                continue;
            if (events[i].resetMode() == Reset::Manual || events[i].consume())
                return i;
        }
        if (n == 0 && PollTimeout(deadline) == 0)
            return std::nullopt;
    }
}

} // namespace platform
