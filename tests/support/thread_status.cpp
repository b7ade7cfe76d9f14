#include "tests/support/thread_status.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace testing_support {

namespace {

std::filesystem::path TasksOf(pid_t pid)
{
    return std::filesystem::path("/proc") / std::to_string(pid) / "task";
}

// The text after `field` on its line of the thread's status, empty when there is none.
std::string StatusField(pid_t pid, pid_t tid, std::string_view field)
{
    std::ifstream status(TasksOf(pid) / std::to_string(tid) / "status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return line.substr(line.find_first_not_of(" \t", field.size() + 1));
    }
    return {};
}

} // namespace

std::set<pid_t> ThreadsOf(pid_t pid)
{
    std::set<pid_t> threads;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(TasksOf(pid), error))
        threads.insert(pid_t(std::stol(entry.path().filename().string())));
    return threads;
}

long long SleepsOfThread(pid_t pid, pid_t tid)
{
    const std::string sleeps = StatusField(pid, tid, "voluntary_ctxt_switches");
    return sleeps.empty() ? -1 : std::stoll(sleeps);
}

bool IsAsleep(pid_t pid, pid_t tid)
{
    return StatusField(pid, tid, "State").starts_with('S');
}

long long TimerSlackOf(pid_t tid)
{
    // The threads' own entries are found by their id without being listed.
    std::ifstream slack(std::filesystem::path("/proc") / std::to_string(tid) / "timerslack_ns");
    long long nanoseconds = -1;
    slack >> nanoseconds;
    return nanoseconds;
}

} // namespace testing_support
