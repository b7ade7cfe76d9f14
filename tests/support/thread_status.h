#pragma once

// What the system tells of threads in /proc: how often they have gone to sleep (blocked and
// given up their processor; a wake-up shows as one sleep more of the thread woken, and threads
// that end take their counts with them), whether they sleep now, and their timer slack.

#include <sys/types.h>

#include <set>

namespace testing_support {

// The ids of the threads of process `pid` now.
std::set<pid_t> ThreadsOf(pid_t pid);
// The voluntary context switches of thread `tid` of process `pid`; -1 when it is gone.
long long SleepsOfThread(pid_t pid, pid_t tid);
// Whether thread `tid` of process `pid` sleeps now (waits for something).
bool IsAsleep(pid_t pid, pid_t tid);
// The timer slack of thread `tid` of this process in nanoseconds; -1 when it is gone.
long long TimerSlackOf(pid_t tid);

} // namespace testing_support
