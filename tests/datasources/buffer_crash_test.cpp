#include "datasources/buffer_file.h"
#include "tests/datasources/buffer_crash_workload.h"
#include "tests/support/forked_child.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <deque>
#include <random>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace datasources;
using namespace testing_support;

using RecordIds = std::deque<int>;

// What the buffer holds after the first `steps` steps of a run, starting from `records`.
RecordIds Simulate(RecordIds records, unsigned seed, int steps, int &nextId)
{
    for (int i = 0; i < steps; ++i) {
        switch (CrashWorkloadStep(seed, i)) {
        case CrashStep::AddBottom:
            records.push_back(nextId++);
            if (records.size() > size_t(kCrashMaximum))
                records.pop_front();
            break;
        case CrashStep::AddTop:
            records.push_front(nextId++);
            if (records.size() > size_t(kCrashMaximum))
                records.pop_back();
            break;
        case CrashStep::TakeTop:
            if (!records.empty())
                records.pop_front();
            break;
        case CrashStep::TakeBottom:
            if (!records.empty())
                records.pop_back();
            break;
        }
    }
    return records;
}

// Reads the reopened buffer as record ids; a record whose fields are not all of one record,
// whole, fails the test.
RecordIds Reopen(const QString &path)
{
    CBufferFile buffer;
    EXPECT_TRUE(buffer.Open(path, nullptr));
    RecordIds records;
    for (qint64 row = 0; row < buffer.GetRowCount(); ++row) {
        const QString first = buffer.GetCell(0, row);
        const int id = first.section(u'R', 1).section(u'C', 0, 0).toInt() * 10000 + first.right(4).toInt();
        for (int column = 0; column < kCrashColumns; ++column)
            EXPECT_EQ(buffer.GetCell(column, row), CrashRecordText(id, column))
                << "torn record at row " << row;
        records.push_back(id);
    }
    return records;
}

std::string Describe(const RecordIds &records)
{
    std::string text;
    for (int id : records)
        text += std::to_string(id) + ' ';
    return text;
}

// The writer: opens the buffer, runs the steps of the workload and reports each finished step as
// a 4-byte count on `reports`, until it has run them all or is killed.
[[noreturn]] void RunWriter(const QString &path, unsigned seed, int nextId, int steps, int reports)
{
    CBufferFile buffer;
    if (!buffer.Open(path, nullptr))
        ::_exit(3);
    for (int i = 0; i < steps; ++i) {
        const CrashStep step = CrashWorkloadStep(seed, i);
        if (step == CrashStep::AddBottom || step == CrashStep::AddTop) {
            QString fields[kCrashColumns];
            for (int column = 0; column < kCrashColumns; ++column)
                fields[column] = CrashRecordText(nextId, column);
            if (!buffer.AddRow(fields, step == CrashStep::AddTop, nullptr))
                ::_exit(4);
            ++nextId;
        } else {
            GridRow fields;
            buffer.PopRow(fields, step == CrashStep::TakeTop);
        }
        const int done = i + 1;
        if (::write(reports, &done, sizeof done) != ssize_t(sizeof done))
            ::_exit(5);
    }
    ::_exit(0);
}

// Starts a writer process on `path` and returns its process id; its reports come through
// `reports`.
pid_t StartWriter(const QString &path, unsigned seed, int firstId, int steps, int &reports)
{
    return ForkReportingChild(reports, [&](int reportEnd) { RunWriter(path, seed, firstId, steps, reportEnd); });
}

// Reads reports until `wanted` steps are done or the writer's end closes; returns the last.
int ReadReports(int reports, int wanted)
{
    int done = 0;
    while (done < wanted) {
        int report = 0;
        if (::read(reports, &report, sizeof report) != ssize_t(sizeof report))
            break;
        done = report;
    }
    return done;
}

TEST(BufferCrashTest, WriterKilledAtAnyMomentLeavesAWholeBuffer)
{
    RecordingDialogs dialogs;
    TempFolder folder;
    const QString path = folder.filePath("crash.bfr");
    {
        CBufferFile buffer;
        ASSERT_TRUE(buffer.Open(path, nullptr));
        ASSERT_TRUE(buffer.Create(kCrashColumns, kCrashMaximum));
        buffer.SetAutoRoll(true);
        buffer.SetDuplicateCheck(true);
    }

    constexpr int kRuns = 100;
    constexpr int kSteps = 200;
    std::mt19937 random(20261212);
    RecordIds records;
    int nextId = 1;
    for (int run = 0; run < kRuns; ++run) {
        const unsigned seed = unsigned(run) + 1;
        int reports = -1;
        const pid_t pid = StartWriter(path, seed, nextId, kSteps, reports);
        ASSERT_GT(pid, 0);
        // Let it run a random number of steps, then a random moment more, then kill it.
        int done = ReadReports(reports, std::uniform_int_distribution<int>(0, 60)(random));
        const auto until = std::chrono::steady_clock::now()
                           + std::chrono::microseconds(std::uniform_int_distribution<int>(0, 200)(random));
        while (std::chrono::steady_clock::now() < until) {
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                    || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "writer failed with status " << status;
        done = std::max(done, ReadReports(reports, kSteps));
        ::close(reports);

        // The buffer holds what it held after the last reported step, or after the next one:
        // nothing torn, nothing taken come back, nothing lost, never more than the maximum.
        int idAfterDone = nextId;
        const RecordIds afterDone = Simulate(records, seed, done, idAfterDone);
        std::vector<RecordIds> allowed{afterDone};
        if (done < kSteps) {
            int id = nextId;
            allowed.push_back(Simulate(records, seed, done + 1, id));
        }
        const RecordIds found = Reopen(path);
        ASSERT_TRUE(std::find(allowed.begin(), allowed.end(), found) != allowed.end())
            << "run " << run << " killed after step " << done << " (" << int(CrashWorkloadStep(seed, done))
            << "): found " << Describe(found) << ", before " << Describe(records) << ", allowed "
            << Describe(allowed.front()) << " / " << Describe(allowed.back());
        records = found;
        // Ids stay unique across runs: the next run starts past any the killed step could use.
        nextId = idAfterDone + 1;
    }
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(u'\n').toStdString();
}

} // namespace
