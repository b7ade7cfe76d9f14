#pragma once

// How often threads have gone to sleep (blocked and given up their processor), from
// /proc/<pid>/task/<tid>/status: what a wake-up costs shows as one sleep more of the thread
// woken. Threads that end take their counts with them.

#include <sys/types.h>

#include <set>

namespace testing_support {

// The ids of the threads of process `pid` now.
std::set<pid_t> ThreadsOf(pid_t pid);
// The voluntary context switches of thread `tid` of process `pid`; -1 when it is gone.
long long SleepsOfThread(pid_t pid, pid_t tid);
// Whether thread `tid` of process `pid` sleeps now (waits for something).
bool IsAsleep(pid_t pid, pid_t tid);

} // namespace testing_support
