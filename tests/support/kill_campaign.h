#pragma once

// Kill campaigns: a writer forked from the test runs its steps one after the other and reports
// each one finished; the test kills it with SIGKILL at a random moment, then checks the files it
// left with a reader of their own.

#include "tests/support/forked_child.h"

#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <csignal>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testing_support {

// How far a killed writer got: the steps it reported finished. Its next step may or may not
// have taken effect as well, when `done` is below the steps it was given.
struct KilledWriter {
    int done = 0;
    bool failed = false; // the writer ended on its own before its last step (a step failed)
};

// Forks a writer that runs `step(i)` for i = 0 .. steps - 1, reporting each finished step;
// lets it finish a random number of steps (0 .. maxWaitSteps) and run for a random moment more
// (0 .. maxSpinMicroseconds), then kills it and reaps it. A step that returns false ends the
// writer, which the result reports as failed.
template <typename Step>
KilledWriter KillWriterAtRandom(std::mt19937 &random, int steps, int maxWaitSteps, int maxSpinMicroseconds,
                                Step &&step)
{
    KilledWriter result;
    int reports = -1;
    const pid_t pid = ForkReportingChild(reports, [&](int reportEnd) {
        for (int i = 0; i < steps; ++i) {
            if (!step(i))
                ::_exit(4);
            const int done = i + 1;
            if (::write(reportEnd, &done, sizeof done) != ssize_t(sizeof done))
                ::_exit(5);
        }
    });
    if (pid <= 0) {
        ADD_FAILURE() << "cannot start a writer";
        result.failed = true;
        return result;
    }
    const auto readReports = [&](int wanted) {
        while (result.done < wanted) {
            int report = 0;
            if (::read(reports, &report, sizeof report) != ssize_t(sizeof report))
                break;
            result.done = report;
        }
    };
    readReports(std::uniform_int_distribution<int>(0, maxWaitSteps)(random));
    const auto until = std::chrono::steady_clock::now()
                       + std::chrono::microseconds(std::uniform_int_distribution<int>(0, maxSpinMicroseconds)(random));
    while (std::chrono::steady_clock::now() < until) {
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    readReports(steps);
    ::close(reports);
    result.failed = WIFEXITED(status) && WEXITSTATUS(status) != 0;
    return result;
}

// A copy that a save of a file left in its folder: its name and permissions.
struct SaveCopy {
    QString name;
    mode_t mode;
};

// The copies of saves of the file `name` in `folder`, found by the naming rule of the saves
// (".<name>.save-" and six letters or digits), read from the folder itself.
std::vector<SaveCopy> SaveCopies(const QString &folder, const QString &name);

// The copies that killed saves of the file `name` left in `folder`, each checked: it gives no
// one more than the file (which must exist) does.
std::vector<SaveCopy> CheckedSaveCopies(const QString &folder, const QString &name);

} // namespace testing_support
