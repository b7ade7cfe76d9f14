/*
 * Lets a host started by hand go to the background: GoToBackground forks, and the parent blocks on
 * a close-on-exec pipe. The child keeps the pipe's write end in g_serving until TellServing writes
 * one byte and closes it.
 */
#include "driver/host/background.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace devhost {

namespace {

// The child's end of the pipe the parent waits on, until the child serves.
int g_serving = -1;

} // namespace

bool GoToBackground(std::string *error)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        *error = std::strerror(errno);
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    if (child > 0) {
        ::close(ends[1]);
        char serving = 0;
        ssize_t n;
        do
            n = ::read(ends[0], &serving, 1);
        while (n < 0 && errno == EINTR);
        // A read of 0 means the write end closed without the byte, as when the child ends; _Exit
        // skips exit handlers and stdio flushing.
        std::_Exit(n == 1 ? EXIT_SUCCESS : EXIT_FAILURE);
    }
    ::close(ends[0]);
    ::setsid();
    g_serving = ends[1];
    return true;
}

void TellServing()
{
    if (g_serving < 0)
        return;
    const char serving = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_serving, &serving, 1);
    ::close(g_serving);
    g_serving = -1;
}

} // namespace devhost
