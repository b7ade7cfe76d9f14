#include "datasources/table_file.h"
#include "tests/datasources/table_crash_workload.h"
#include "tests/support/kill_campaign.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <chrono>
#include <csignal>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace testing_support;

// Starts the writer on `path` for `saves` saves; its reports come through `reports`.
pid_t StartWriter(const QString &path, int saves, int &reports)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const QByteArray file = QFile::encodeName(path);
    const std::string count = std::to_string(saves);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(ends[1], STDOUT_FILENO);
        ::execl(TABLE_CRASH_WRITER, TABLE_CRASH_WRITER, file.constData(), count.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(ends[1]);
    reports = ends[0];
    return pid;
}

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

// The number of rows of a whole table as the writer saves it; -1 when the file is anything else.
int WholeRows(const QByteArray &bytes)
{
    QByteArray expected = "A\tB\r\n";
    for (int n = 0; expected.size() < bytes.size(); ++n)
        expected += (TableCrashKey(n) + u'\t' + TableCrashValue(n) + QStringLiteral("\r\n")).toLatin1();
    return expected == bytes ? int(bytes.count('\n')) - 1 : -1;
}

TEST(TableCrashTest, SavingWriterKilledAtAnyMomentLeavesAWholeTableAndNoCopyPastTheNextOpen)
{
    TempFolder folder;
    const QString path = folder.filePath("crash.txt");
    constexpr int kRuns = 60;
    constexpr int kSaves = 40;
    std::mt19937 random(20261212);
    int rows = 0;
    int copiesSeen = 0;
    for (int run = 0; run < kRuns; ++run) {
        int reports = -1;
        const pid_t pid = StartWriter(path, kSaves, reports);
        ASSERT_GT(pid, 0);
        int done = ReadReports(reports, std::uniform_int_distribution<int>(0, 3)(random));
        const auto until = std::chrono::steady_clock::now()
                           + std::chrono::microseconds(std::uniform_int_distribution<int>(0, 25000)(random));
        while (std::chrono::steady_clock::now() < until) {
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                    || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "writer failed with status " << status;
        done = std::max(done, ReadReports(reports, kSaves));
        ::close(reports);

        // The file holds the table of the last reported save or of the one after it, whole.
        const QByteArray bytes = folder.read("crash.txt");
        const int found = bytes.isEmpty() ? 0 : WholeRows(bytes);
        ASSERT_TRUE(found == rows + done || (found == rows + done + 1 && done < kSaves))
            << "run " << run << ": " << found << " rows after " << rows << " + " << done << " saves";
        rows = found;

        // A copy the killed save left gives no one more than the table, and opening
        // the table removes it.
        if (QFile::exists(path))
            copiesSeen += int(CheckedSaveCopies(folder.path(), "crash.txt").size());
        platform::UserMessages messages;
        datasources::CTableFile opened;
        opened.Load(path, messages);
        EXPECT_TRUE(SaveCopies(folder.path(), "crash.txt").empty()) << "run " << run;
    }
    RecordProperty("copies of killed saves", copiesSeen);
}

} // namespace
