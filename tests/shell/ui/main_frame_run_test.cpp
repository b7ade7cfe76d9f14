// The main window runs a job on a real device host: loaded and homed at start, Start pressed,
// a trigger pulse from the simulator's test controls marks one part, which the status bar
// counts, the production log records and the simulator plots.

#include "model/kavel_doc.h"
#include "model/node_types.h"
#include "platform/process_settings.h"
#include "shell/ui/kavel_status.h"
#include "shell/ui/main_frame.h"
#include "tests/e2e/device_host_process.h"
#include "tests/machine/job_runner_support.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/scoped_language.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <chrono>
#include <cstdlib>

namespace {

using namespace shell;
using namespace std::chrono_literals;

constexpr auto kLong = 60s;

// USB1 with a Ready and a Complete output, so that a started job waits for the trigger on
// input bit 0 before each part.
constexpr char kConfiguration[] = "[Machines]\n"
                                  "Default=USB1\n"
                                  "[USB1]\n"
                                  "Trigger=0x101\n"
                                  "Ready=0x001\n"
                                  "Complete=0x002\n";

// Points the machines at a device folder for its lifetime and puts the variable back.
class ScopedDeviceDirectory {
public:
    explicit ScopedDeviceDirectory(const std::filesystem::path &folder)
    {
        if (const char *old = std::getenv("KAVEL_DEVICE_DIR"))
            m_old = old;
        ::setenv("KAVEL_DEVICE_DIR", folder.c_str(), 1);
    }
    ~ScopedDeviceDirectory()
    {
        if (m_old)
            ::setenv("KAVEL_DEVICE_DIR", m_old->c_str(), 1);
        else
            ::unsetenv("KAVEL_DEVICE_DIR");
    }
    ScopedDeviceDirectory(const ScopedDeviceDirectory &) = delete;
    ScopedDeviceDirectory &operator=(const ScopedDeviceDirectory &) = delete;

private:
    std::optional<std::string> m_old;
};

class MainFrameRunTest : public ::testing::Test {
protected:
    MainFrameRunTest()
        : m_deviceFolder(m_folder.filePath("kavelusb").toStdString()),
          m_host((std::filesystem::create_directory(m_deviceFolder), m_deviceFolder), {QStringLiteral("USB1")})
    {
        m_folder.write("KAVELMARK.INI", kConfiguration);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_folder.filePath("config"));
        platform::SetProductionLogPath(m_logPath);
        platform::SetSwitches({});
    }
    ~MainFrameRunTest() override
    {
        m_frame.reset();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_host.started()) << m_host.output().toStdString();
        if (!m_host.hasTestControls())
            GTEST_SKIP() << "this device host offers no test controls";
    }

    template <typename Condition>
    bool waitUntil(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + kLong;
        for (;;) {
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    QString pane(int index) const { return m_frame->StatusPanes()->PaneText(index); }

    machine_testing::ScopedProcessSettings m_settings;
    testing_support::TempFolder m_folder;
    QString m_logPath = m_folder.filePath("production.csv");
    std::filesystem::path m_deviceFolder;
    e2e::DeviceHostProcess m_host;
    ScopedDeviceDirectory m_deviceDirectory{m_deviceFolder};
    testing_support::ScopedLanguage m_language{KAVEL_RESOURCES, "English"};
    testing_support::RecordingDialogs m_dialogs{platform::IDCANCEL};
    model::CKavelDoc m_doc;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(MainFrameRunTest, StartAndATriggerMarkOnePartThatIsCountedLoggedAndPlotted)
{
    const QString job = m_folder.filePath("Bracket.kvl");
    {
        model::CKavelDoc doc;
        model::CKavelTree *tree = doc.GetTreeView();
        tree->AddNode(model::TreeItem(), model::NODE_ROOT, QStringLiteral("Root,S,,0,0.00"));
        tree->AddNode(model::TreeItem(), model::NODE_MARK_2D,
                      QStringLiteral("Auto,ASCII,SN0099,0.2,0,10,20,0,0,0,I,1"));
        ASSERT_TRUE(doc.OnSaveDocument(job));
    }
    m_frame = std::make_unique<CMainFrame>(m_doc, m_folder.filePath("KAVELMARK.INI"), QString());
    ASSERT_TRUE(m_frame->OpenDocument(job));
    m_frame->LoadFrame();
    m_frame->show();

    // Loaded and homed at start.
    ASSERT_TRUE(waitUntil([&] { return m_frame->Core().MachinesReady() && pane(PANE_STATUS) == u"Ready"; }))
        << pane(PANE_STATUS).toStdString() << " " << m_dialogs.messages().join('\n').toStdString();
    const long long receivedBefore = m_host.stateValue("USB1", "received");

    m_frame->Command(ID_START_MARKING)->trigger();
    ASSERT_TRUE(waitUntil([&] { return pane(PANE_STATUS) == u"Wait Trigger..."; })) << pane(PANE_STATUS).toStdString();

    // The job arms its trigger input only after it shows that it waits, and a pulse that came
    // before stays active until it is read, so each try first lets the input go.
    ASSERT_TRUE(waitUntil([&] {
        if (pane(PANE_COUNT).trimmed().startsWith(u"1 of"))
            return true;
        EXPECT_EQ(m_host.control("inputs USB1 0"), "ok");
        EXPECT_EQ(m_host.control("trigger USB1 0x1"), "ok");
        const auto pulsed = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - pulsed < 200ms && !pane(PANE_COUNT).trimmed().startsWith(u"1 of"))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return false;
    })) << pane(PANE_COUNT).toStdString() << " " << pane(PANE_STATUS).toStdString();
    EXPECT_EQ(pane(PANE_COUNT).trimmed(), u"1 of 1");

    // The part is in the production log under the job's name.
    ASSERT_TRUE(waitUntil([&] { return !machine_testing::ProductionResults(m_logPath).isEmpty(); }));
    EXPECT_EQ(machine_testing::ProductionResults(m_logPath), QStringList{u"SUCCESS"_qs});
    QFile log(m_logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray bytes = log.readAll();
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    EXPECT_TRUE(text.contains(u",Bracket.kvl,SUCCESS\r\n")) << text.toStdString();

    // The simulator received the mark and plots it.
    ASSERT_EQ(m_host.control("idle USB1"), "ok");
    EXPECT_GT(m_host.stateValue("USB1", "received"), receivedBefore);
    const QString plot = m_folder.filePath("plot.svg");
    ASSERT_EQ(m_host.control("plot USB1 " + plot.toStdString()), "ok");
    QFile svg(plot);
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("<circle")) << "the marked dots";
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('\n').toStdString();

    // The job still waits for its next part; closing the window ends it with every thread.
    EXPECT_TRUE(m_frame->close());
    m_frame.reset();
}

} // namespace
