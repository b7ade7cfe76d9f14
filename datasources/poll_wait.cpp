/*
 * Waits on one descriptor while letting a stop request cut the wait short.
 */
#include "datasources/poll_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace datasources {

int PollWithStop(int fd, short events, std::stop_token stop, int timeoutMs)
{
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
        return -1;
    int result = 0;
    {
        // Writing to the eventfd that poll also watches wakes it; a stop already requested runs
        // this at once.
        const std::stop_callback onStop(stop, [wake] {
            const std::uint64_t one = 1;
            (void)!write(wake, &one, sizeof one);
        });
        pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        do {
            result = poll(fds, 2, timeoutMs);
        } while (result < 0 && errno == EINTR && !stop.stop_requested());
        // When only the eventfd fired, fds[0].revents is 0, so a stop reads as 0.
        if (result > 0)
            result = fds[0].revents;
        else if (result < 0 && errno == EINTR)
            result = 0;
    }
    const int saved = errno;
    close(wake);
    errno = saved;
    return result;
}

} // namespace datasources
