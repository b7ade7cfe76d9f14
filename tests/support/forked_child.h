#pragma once

// A child process forked from the test, that tells the test how far it got through a pipe.

#include <fcntl.h>
#include <unistd.h>

namespace testing_support {

// Forks a child that runs `body(reportEnd)`, with `reportEnd` the writing end of a pipe, and
// ends without running the parent's exit handlers (with status 0 when `body` returns). Returns
// the child's process id and puts the reading end, the parent's to close, in `reports`; -1 when
// no pipe or no child could be made.
template <typename Body>
pid_t ForkReportingChild(int &reports, Body &&body)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        body(ends[1]);
        ::_exit(0);
    }
    ::close(ends[1]);
    if (pid < 0) {
        ::close(ends[0]);
        return -1;
    }
    reports = ends[0];
    return pid;
}

} // namespace testing_support
