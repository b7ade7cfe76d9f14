// The crash report, written by a child process that really crashes.

#include "platform/crash_report.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <ctime>
#include <sys/stat.h>

namespace {

// Outcome of one child run: how it ended, plus its standard output and standard error as text.
struct Crash {
    QProcess::ExitStatus status;
    QString output;
    QString errors;
};

// Runs the crashing program in the given working directory, which is where its report is expected
// to appear, and waits up to 30 seconds for it to end.
Crash crashIn(const QString &folder, const QString &mode)
{
    QProcess child;
    child.setWorkingDirectory(folder);
    // The sanitizers' own handlers would report first; the program's handler is under test.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("handle_segv=0:handle_abort=0"));
    child.setProcessEnvironment(environment);
    // The macro gives the path of the program to start; the mode is its only argument.
    child.start(QStringLiteral(KAVEL_CRASH_CHILD), {mode});
    child.waitForFinished(30000);
    return {child.exitStatus(), QString::fromUtf8(child.readAllStandardOutput()),
            QString::fromUtf8(child.readAllStandardError())};
}

// Lists the report files in the folder; Files together with System also lists special entries
// whose names match.
QStringList reports(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("Kavelmark2103-*.dmp")}, QDir::Files | QDir::System);
}

TEST(CrashReportTest, NameAndDescription)
{
    // tm_mon counts from zero, so 11 prints as 12, and tm_year counts from 1900, printed as its
    // last two digits; the name reads month.day.year-hour.minute.second.
    std::tm local{};
    local.tm_year = 126;
    local.tm_mon = 11;
    local.tm_mday = 3;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 7;
    EXPECT_EQ(platform::CrashReportName(local), "Kavelmark2103-12.03.26-09.05.07.dmp");
    // The signal number appears as eight hex digits, and the address as sixteen uppercase hex
    // digits padded with zeros.
    EXPECT_EQ(platform::CrashText(SIGSEGV, reinterpret_cast<const void *>(0xDEAD0)),
              "A fatal error 0000000b has occured.\n\nSIGSEGV (invalid memory access) at 00000000000DEAD0");
}

TEST(CrashReportTest, ACrashWritesOneOwnerOnlyReportAndEndsWithTheSignal)
{
    // Each mode runs in a fresh folder, so exactly one report may be found per run.
    for (const char *name : {"raise", "fault"}) {
        const QString mode = QString::fromLatin1(name);
        testing_support::TempFolder folder;
        const Crash crash = crashIn(folder.path(), mode);
        EXPECT_EQ(crash.status, QProcess::CrashExit) << mode.toStdString();
        const QStringList written = reports(folder.path());
        ASSERT_EQ(written.size(), 1) << crash.errors.toStdString();
        const QString path = folder.filePath(written[0]);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        // The report must be readable and writable by its owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        const QByteArray report = folder.read(written[0]);
        EXPECT_TRUE(report.startsWith("A fatal error 0000000b has occured.\n\nSIGSEGV")) << report.toStdString();
        EXPECT_TRUE(report.contains("\nStack:\n"));
        EXPECT_TRUE(crash.errors.contains(QStringLiteral("Crash dump file saved to '%1'").arg(written[0])))
            << crash.errors.toStdString();
        if (mode == u"fault") {
            // The faulting address is the page the child printed.
            const QString page = crash.output.trimmed().mid(2).toUpper().rightJustified(16, u'0');
            EXPECT_TRUE(report.contains(" at " + page.toLatin1())) << report.toStdString();
        }
    }
}

TEST(CrashReportTest, AnExistingNameIsNeitherOverwrittenNorFollowed)
{
    testing_support::TempFolder folder;
    const QString target = folder.write("target.txt", "kept");
    // Every name the child could use in the next minute is taken by a link to the target.
    const std::time_t now = std::time(nullptr);
    // Names have one-second resolution, so links from one second before now to 59 seconds after
    // cover any time the child can crash within that minute.
    for (int second = -1; second < 60; ++second) {
        const std::time_t at = now + second;
        std::tm local{};
        ::localtime_r(&at, &local);
        QFile::link(target, folder.filePath(QString::fromStdString(platform::CrashReportName(local))));
    }
    const Crash crash = crashIn(folder.path(), QStringLiteral("raise"));
    EXPECT_EQ(crash.status, QProcess::CrashExit);
    // The target must be unchanged, so the handler neither wrote through a link nor replaced one.
    EXPECT_EQ(folder.read("target.txt"), "kept");
    EXPECT_TRUE(crash.errors.contains(u"Failed to create dump file")) << crash.errors.toStdString();
    // Any name matching the report pattern must still be one of the links, so no new report was
    // written.
    for (const QString &name : reports(folder.path()))
        EXPECT_TRUE(QFileInfo(folder.filePath(name)).isSymLink()) << name.toStdString();
}

} // namespace
