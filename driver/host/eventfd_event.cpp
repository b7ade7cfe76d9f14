/*
 * Wraps an eventfd received from a client as a driver event: set adds one to the counter, clear
 * reads it back to zero, and isSignalled and wait poll it for readability.
 */
#include "driver/host/eventfd_event.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace devhost {

bool IsEventFd(int fd)
{
    // The kernel names an eventfd's file so, and no other kind of file that way.
    char target[32];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink writes no terminating null, so only the first n bytes are compared; a longer target
    // is cut at 32 bytes and cannot match.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    return n > 0 && std::string_view(target, std::size_t(n)) == "anon_inode:[eventfd]";
}

// Made nonblocking, so that clear on an unsignalled counter returns at once instead of blocking.
EventFdEvent::EventFdEvent(int fd)
    : m_fd(fd)
{
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
}

EventFdEvent::~EventFdEvent()
{
    ::close(m_fd);
}

bool EventFdEvent::set()
{
    // The state is sampled before the write, so the result tells whether the event was already
    // set.
    const bool previous = isSignalled();
    const std::uint64_t one = 1;
    while (::write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    return previous;
}

void EventFdEvent::clear()
{
    std::uint64_t value;
    while (::read(m_fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

bool EventFdEvent::isSignalled() const
{
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

bool EventFdEvent::wait(kwdm::Timeout timeout)
{
    pollfd p{m_fd, POLLIN, 0};
    // No timeout means -1, an unbounded wait; an interrupted poll is retried with the same
    // timeout.
    const int ms = timeout ? int(timeout->count()) : -1;
    for (;;) {
        const int n = ::poll(&p, 1, ms);
        if (n >= 0)
            return n == 1;
        if (errno != EINTR)
            return false;
    }
}

} // namespace devhost
