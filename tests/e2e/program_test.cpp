// The kavelmark program as a whole: started in a program folder of its own (a copy of the
// program with its configuration, language file and settings store) against a real device
// host serving a simulated controller, and ended as a session ends it.

#include "model/kavel_doc.h"
#include "model/node_types.h"
#include "tests/e2e/device_host_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/thread_status.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <functional>
#include <optional>

namespace {

constexpr int kLongMs = 60000;

// A program folder: the program, KAVELMARK.INI and language.txt of the build's run folder,
// and a settings store in "settings" (the marker file makes the folder a build tree).
class ProgramFolder {
public:
    ProgramFolder()
    {
        QFile::copy(QStringLiteral(KAVELMARK_PATH), program());
        QFile::copy(QStringLiteral(KAVEL_RESOURCES "/KAVELMARK.INI"), m_folder.filePath("KAVELMARK.INI"));
        QFile::copy(QStringLiteral(KAVEL_RESOURCES "/language.txt"), m_folder.filePath("language.txt"));
        m_folder.write("CMakeCache.txt", "");
        QDir().mkpath(m_folder.filePath("settings"));
        QDir().mkpath(m_folder.filePath("config"));
        QDir().mkpath(m_folder.filePath("runtime"));
        QFile::setPermissions(m_folder.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString program() const { return m_folder.filePath("kavelmark"); }
    const testing_support::TempFolder &folder() const { return m_folder; }
    // Writes the settings store with these lines under the machine key, owner-only.
    void writeStore(const QByteArray &values, QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) const
    {
        const QString path = m_folder.write("settings/kavelmark.ini", "[Software\\Halvik\\Kavelmark]\r\n" + values);
        QFile::setPermissions(path, permissions);
    }

private:
    testing_support::TempFolder m_folder;
};

class ProgramTest : public ::testing::Test {
protected:
    ProgramTest()
        : m_devices(m_program.folder().filePath("devices").toStdString()),
          m_host((std::filesystem::create_directory(m_devices), m_devices), {QStringLiteral("USB1")})
    {
    }
    ~ProgramTest() override
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    void SetUp() override { ASSERT_TRUE(m_host.started()) << m_host.output().toStdString(); }

    void start(const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("KAVEL_DEVICE_DIR"), QString::fromStdString(m_devices.string()));
        // The user's profile goes to the test's folder.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_program.folder().filePath("config"));
        // The program's DDE service lives in the runtime folder: programs of tests that run at
        // once must not meet there.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_program.folder().filePath("runtime"));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setWorkingDirectory(m_program.folder().path());
        m_process.start(m_program.program(), arguments);
        ASSERT_TRUE(m_process.waitForStarted());
    }

    // Waits until the program's output holds `text`; false when it ended or the time ran out.
    bool waitFor(const QString &text)
    {
        QElapsedTimer timer;
        timer.start();
        while (!output().contains(text)) {
            if (m_process.state() == QProcess::NotRunning || timer.elapsed() > kLongMs)
                return false;
            m_process.waitForReadyRead(50);
        }
        return true;
    }

    // Asks the program to end as a session does; its exit code, or nothing when it crashed
    // or did not end.
    std::optional<int> terminate()
    {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(kLongMs)) {
            m_process.kill();
            m_process.waitForFinished();
            return std::nullopt;
        }
        if (m_process.exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        output();
        return m_process.exitCode();
    }

    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output;
    }

    ProgramFolder m_program;
    std::filesystem::path m_devices;
    e2e::DeviceHostProcess m_host;
    QProcess m_process;
    QString m_output;
};

TEST_F(ProgramTest, StartsWithAJobLoadsTheMachineAndEndsCleanly)
{
    const QString job = m_program.folder().filePath("job.kvl");
    {
        model::CKavelDoc doc;
        doc.GetTreeView()->AddNode(model::TreeItem(), 23, QStringLiteral("Ready to mark"));
        ASSERT_TRUE(doc.OnSaveDocument(job));
    }
    start({QStringLiteral("-nDefault"), job});
    // Loading succeeded: the controller was opened, initialised and configured.
    ASSERT_TRUE(waitFor(QStringLiteral("Error bits cleared"))) << output().toStdString();
    // Every thread, the window's and the machine's, ends its pauses on time: the program sets
    // the least timer slack before it starts any.
    const pid_t program = pid_t(m_process.processId());
    for (const pid_t thread : testing_support::ThreadsOf(program)) {
        EXPECT_EQ(testing_support::TimerSlackOf(thread), 1) << "thread " << thread;
    }
    EXPECT_EQ(terminate(), 0) << output().toStdString();
    EXPECT_FALSE(output().contains(u"Sanitizer")) << output().toStdString();
}

// The program's end leaves no unit looking ready to a line: a job that waits for its trigger
// when the session ends it has its Ready output switched off first.
TEST_F(ProgramTest, EndingWhileAJobWaitsLeavesReadyOff)
{
    constexpr long long kReady = 0x01; // the run folder's machine: output byte 0, bit 0
    const QString job = m_program.folder().filePath("job.kvl");
    {
        // A job that starts marking as soon as it is opened.
        model::CKavelDoc doc;
        doc.GetTreeView()->AddNode(model::TreeItem(), model::NODE_ROOT, QStringLiteral("Root,S,,1,0.00"));
        doc.GetTreeView()->AddNode(model::TreeItem(), model::NODE_MARK_2D,
                                   QStringLiteral("Auto,ASCII,SN0099,0.2,0,10,20,0,0,0,I,1"));
        doc.GetTreeView()->AddNode(model::TreeItem(), model::NODE_END, QString());
        ASSERT_TRUE(doc.OnSaveDocument(job));
    }
    const auto readyOn = [&] { return (m_host.stateValue("USB1", "outputs") & kReady) != 0; };
    // The end races the job's own last steps: a few rounds.
    for (int round = 0; round < 3; ++round) {
        m_output.clear();
        start({job});
        QElapsedTimer timer;
        timer.start();
        while (!readyOn() && m_process.state() != QProcess::NotRunning && timer.elapsed() < kLongMs)
            m_process.waitForReadyRead(20);
        ASSERT_TRUE(readyOn()) << "round " << round << ": " << output().toStdString();
        EXPECT_EQ(terminate(), 0) << output().toStdString();
        ASSERT_FALSE(readyOn()) << "round " << round << ": the line would pass the unit a part nobody marks";
    }
    EXPECT_FALSE(output().contains(u"Sanitizer")) << output().toStdString();
}

TEST_F(ProgramTest, AMachineThatIsNotThereLeavesTheProgramRunning)
{
    static constexpr char kGarbage[] = "\x00\xff\xfe[[[=\x01\n";
    const struct {
        const char *name;
        QByteArray configuration;
        const char16_t *line;
    } cases[] = {
        // The operator is told that the controller cannot be opened.
        {"absent controller", "[Machines]\r\nDefault=USB2\r\n", u"cannot be opened"},
        // A file that is no INI at all holds no values: the defaults (USB1) stand.
        {"broken file", QByteArray(kGarbage, sizeof(kGarbage) - 1), u"Error bits cleared"},
    };
    for (const auto &c : cases) {
        m_output.clear();
        m_program.folder().write("KAVELMARK.INI", c.configuration);
        start({});
        EXPECT_TRUE(waitFor(QString::fromUtf16(c.line))) << c.name << ": " << output().toStdString();
        EXPECT_EQ(terminate(), 0) << c.name << ": " << output().toStdString();
    }
}

// A machine whose own settings it cannot use (an offset beyond what 16.16 holds, a speed beyond
// the controller's 16-bit field) is not loaded: the refusal names the key and the value, and
// the controller is never configured with a wrapped value.
TEST_F(ProgramTest, AMachineWithSettingsItCannotUseIsNotLoaded)
{
    const struct {
        const char *configuration;
        const char16_t *named;
    } cases[] = {
        {"[USB1]\r\nOffsetX=40000\r\n", u"OffsetX=40000 of [USB1]"},
        {"[USB1]\r\n[Auto]\r\nMark=70000\r\n", u"Mark=70000 of [Auto]"},
    };
    for (const auto &c : cases) {
        m_output.clear();
        m_program.folder().write("KAVELMARK.INI", c.configuration);
        start({});
        EXPECT_TRUE(waitFor(QString::fromUtf16(c.named))) << c.configuration << ": " << output().toStdString();
        EXPECT_EQ(terminate(), 0) << c.configuration << ": " << output().toStdString();
        EXPECT_FALSE(output().contains(u"Error bits cleared")) << output().toStdString();
        EXPECT_FALSE(output().contains(u"Sanitizer")) << output().toStdString();
    }
}

TEST_F(ProgramTest, StartUpProblemsHoldTheStartAtTheirMessage)
{
    // Each problem shows a message box during start-up (before the main window), so the
    // request to end finds the program still starting and ends it with 1.
    const struct {
        const char *name;
        std::function<void()> prepare;
    } cases[] = {
        {"missing language file", [&] { QFile::remove(m_program.folder().filePath("language.txt")); }},
        {"untrusted settings store",
         [&] { m_program.writeStore("QuickLogo=0\r\n", QFile::ReadOwner | QFile::WriteOwner | QFile::WriteOther); }},
        {"missing working directory", [&] { m_program.writeStore("WorkingDirectory=/nonexistent/jobs\r\n"); }},
    };
    for (const auto &c : cases) {
        m_output.clear();
        c.prepare();
        start({});
        ASSERT_TRUE(waitFor(QStringLiteral("Working directory"))) << c.name << ": " << output().toStdString();
        EXPECT_EQ(terminate(), 1) << c.name << ": " << output().toStdString();
        EXPECT_FALSE(output().contains(u"Sanitizer")) << output().toStdString();
        // The next case starts from a sound folder again.
        QFile::copy(QStringLiteral(KAVEL_RESOURCES "/language.txt"), m_program.folder().filePath("language.txt"));
        QFile::remove(m_program.folder().filePath("settings/kavelmark.ini"));
    }
}

} // namespace
