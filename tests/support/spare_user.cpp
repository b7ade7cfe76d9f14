/*
 * Runs test work in forked children, optionally as another user, and collects the text they write
 * through a pipe together with whether they exited with status 0. SpareUser derives a user id from
 * the process id and accepts it only when this process's uid_map maps it; GiveTo hands a file tree
 * to that id; RunAsOrdinaryUser chains these, using a plain child when the test is not root.
 */
#include "tests/support/spare_user.h"

#include "tests/support/forked_child.h"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

std::optional<uid_t> SpareUser()
{
    // Only root can switch to another user.
    if (::geteuid() != 0)
        return std::nullopt;
    // Above the ids of accounts and of the usual container ranges, where this process's user
    // namespace maps it.
    const std::uint64_t user = 3'000'000'000u + std::uint64_t(::getpid());
    std::ifstream map("/proc/self/uid_map");
    std::uint64_t inside = 0;
    std::uint64_t outside = 0;
    std::uint64_t count = 0;
    // Each uid_map line is inside id, outside id and count; the user must fall in [inside, inside
    // + count). Process 1234 gives 3000001234, which the line "0 0 4294967295" maps.
    while (map >> inside >> outside >> count)
        if (user >= inside && user - inside < count && user < 0xFFFFFFFFu)
            return uid_t(user);
    return std::nullopt;
}

bool GiveTo(const std::filesystem::path &path, uid_t user)
{
    // lchown changes a symbolic link itself rather than what it points to.
    if (::lchown(path.c_str(), user, gid_t(user)) != 0)
        return false;
    std::error_code error;
    if (!std::filesystem::is_directory(path, error))
        return true;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(path, error))
        if (::lchown(entry.path().c_str(), user, gid_t(user)) != 0)
            return false;
    return !error;
}

bool BecomeUser(uid_t user, gid_t group, std::span<const gid_t> groups)
{
    // Groups first and user last: once the user id is no longer root, the process can no longer
    // change its groups.
    return ::setgroups(groups.size(), groups.data()) == 0 && ::setresgid(group, group, group) == 0
           && ::setresuid(user, user, user) == 0;
}

ChildReport RunInChild(const std::function<bool(std::string &report)> &work)
{
    int reports = -1;
    const pid_t child = ForkReportingChild(reports, [&](int reportEnd) {
        std::string text;
        const bool succeeded = work(text);
        // Loops because a pipe write may take only part of the text; a failed write drops the
        // rest.
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t written = ::write(reportEnd, text.data() + done, text.size() - done);
            if (written <= 0)
                break;
            done += std::size_t(written);
        }
        ::_exit(succeeded ? 0 : 1);
    });
    ChildReport report;
    if (child <= 0) {
        report.text = "no child process could be made";
        return report;
    }
    char buffer[4096];
    // Reads to end of file before waiting, so a child with a long report does not block on a full
    // pipe while the parent waits; interrupted reads are retried.
    for (ssize_t got; (got = ::read(reports, buffer, sizeof buffer)) != 0;) {
        if (got > 0)
            report.text.append(buffer, std::size_t(got));
        else if (errno != EINTR)
            break;
    }
    ::close(reports);
    int status = 0;
    pid_t waited = -1;
    // Retried on EINTR so an interrupted wait does not leave the child unreaped and its status
    // unknown.
    while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    report.succeeded = waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // A child killed by a signal writes nothing about it, so its signal number is added to the
    // text.
    if (waited == child && WIFSIGNALED(status))
        report.text += "\n(the child process ended by signal " + std::to_string(WTERMSIG(status)) + ")";
    return report;
}

ChildReport RunAsUser(uid_t user, gid_t group, std::span<const gid_t> groups,
                      const std::function<bool(std::string &report)> &work)
{
    return RunInChild([&](std::string &report) {
        if (!BecomeUser(user, group, groups)) {
            report = "cannot become user " + std::to_string(user);
            return false;
        }
        return work(report);
    });
}

ChildReport RunAsUser(uid_t user, const std::function<bool(std::string &report)> &work)
{
    return RunAsUser(user, gid_t(user), {}, work);
}

ChildReport RunAsOrdinaryUser(const std::function<bool(std::string &report)> &work)
{
    if (::geteuid() != 0)
        return RunInChild(work);
    if (const std::optional<uid_t> user = SpareUser())
        return RunAsUser(*user, work);
    // Root with no mapped spare user cannot run the work as anyone ordinary, so it fails with this
    // reason.
    return {false, "no user of the test's own is mapped in its user namespace"};
}

} // namespace testing_support
