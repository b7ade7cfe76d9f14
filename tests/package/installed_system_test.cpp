// The installed system as an operator meets it: run by scripts/check-package, from a folder
// outside the build tree, as a member of the operators' group, with the package's files at their real paths and the device host
// serving a simulated USB1 in /run/kavelusb as its service user. It reads and writes only what
// the package installed: the machine-wide settings store, the machine configuration linked
// from the program's folder, and the device host's sockets. The test of a locked configuration
// runs only after scripts/check-package has locked it.

#include "machine/setup.h"
#include "model/kavel_doc.h"
#include "model/node_types.h"
#include "model/security.h"
#include "platform/process_settings.h"
#include "platform/settings_store.h"
#include "platform/user_dialogs.h"
#include "shell/frame_core.h"
#include "shell/frame_view.h"
#include "shell/ui/kavel_status.h"
#include "shell/ui/main_frame.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <cstdio>

namespace {

const QString kProgramFolder = QStringLiteral("/usr/lib/kavelmark");
const QString kConfiguration = kProgramFolder + QStringLiteral("/KAVELMARK.INI");
const QString kInstalledConfiguration = QStringLiteral("/etc/kavelmark/KAVELMARK.INI");
constexpr qint64 kPatienceMs = 120000;

platform::SettingsStore installedStore()
{
    return platform::SettingsStore(platform::SettingsStore::PathForProgram(kProgramFolder));
}

// Handles events until `condition` holds (true) or the patience ran out (false).
template <typename Condition>
bool waitUntil(Condition condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > kPatienceMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST(InstalledSystem, TheProgramStartsWithItsInstalledSettingsAndOpensUsb1)
{
    EXPECT_EQ(platform::SettingsStore::PathForProgram(kProgramFolder), u"/etc/kavelmark/kavelmark.ini");
    QString reason;
    ASSERT_TRUE(installedStore().IsTrusted(&reason)) << reason.toStdString();

    testing_support::TempFolder home;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    environment.remove(QStringLiteral("KAVEL_DEVICE_DIR"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral("/usr/bin/kavelmark"), {});
    ASSERT_TRUE(program.waitForStarted());
    QByteArray output;
    // The machine was opened through the device host's socket, initialised and configured.
    const bool loaded = waitUntil([&] {
        program.waitForReadyRead(50);
        output += program.readAll();
        return output.contains("Error bits cleared") || program.state() == QProcess::NotRunning;
    });
    EXPECT_TRUE(loaded && output.contains("Error bits cleared")) << output.toStdString();
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(int(kPatienceMs)));
    output += program.readAll();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
}

TEST(InstalledSystem, AnOperatorSetsTheFirstAdministratorPassword)
{
    model::CSecurity security(installedStore());
    platform::UserMessages messages = security.LoadAccess();
    ASSERT_TRUE(messages.empty());
    ASSERT_FALSE(security.HasPassword()) << "a fresh installation has no administrator password";
    EXPECT_EQ(security.Logon(QStringLiteral("anything"), model::CSecurity::Clock::now()),
              model::CSecurity::LogonResult::NoPassword);
    ASSERT_TRUE(security.ChangePassword(QStringLiteral("Stylus-7"), messages));
    EXPECT_TRUE(security.IsAdministrator());

    // The next program reads it from the store and lets the administrator on with it only.
    model::CSecurity next(installedStore());
    ASSERT_TRUE(next.LoadAccess().empty());
    ASSERT_TRUE(next.HasPassword());
    EXPECT_EQ(next.Logon(QStringLiteral("Stylus-7"), model::CSecurity::Clock::now()),
              model::CSecurity::LogonResult::Accepted);
    model::CSecurity wrong(installedStore());
    ASSERT_TRUE(wrong.LoadAccess().empty());
    EXPECT_EQ(wrong.Logon(QStringLiteral("stylus-7"), model::CSecurity::Clock::now()),
              model::CSecurity::LogonResult::WrongPassword);
}

TEST(InstalledSystem, SetWorkingDirectoryAndTheCycleCounterAreKept)
{
    testing_support::TempFolder jobs;
    const platform::SettingsStore store = installedStore();
    platform::SetWorkingDirectory(jobs.path());
    platform::SetCycleCounter(41);
    QString reason;
    ASSERT_TRUE(platform::SaveWorkingDirectory(store, &reason)) << reason.toStdString();
    ASSERT_TRUE(platform::SaveCycleCounter(store, &reason)) << reason.toStdString();
    platform::ResetProcessSettings();
    ASSERT_TRUE(platform::LoadProcessSettings(store, &reason)) << reason.toStdString();
    EXPECT_EQ(platform::WorkingDirectory(), jobs.path());
    EXPECT_EQ(platform::CycleCounter(), 41u);

    // The program's own folder is the working directory again.
    platform::SetWorkingDirectory(kProgramFolder);
    ASSERT_TRUE(platform::SaveWorkingDirectory(store, &reason)) << reason.toStdString();
    platform::ResetProcessSettings();
}

TEST(InstalledSystem, ASetupChangeGoesToTheInstalledConfiguration)
{
    machine::CSetup setup(kConfiguration);
    ASSERT_TRUE(setup.ReadMachines());
    ASSERT_FALSE(setup.Machines().empty());
    machine::CMachineBase &usb1 = *setup.Machines().front();
    ASSERT_EQ(usb1.m_strSection, u"USB1");
    usb1.m_nSpeedSelect = 4;
    QString message;
    ASSERT_TRUE(setup.WriteSpeedSelect(usb1, &message)) << message.toStdString();

    // The program's folder still links to the configuration, which holds the new value.
    EXPECT_TRUE(QFileInfo(kConfiguration).isSymLink());
    QFile file(kInstalledConfiguration);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const qsizetype section = text.indexOf("[USB1]");
    ASSERT_GE(section, 0) << text.toStdString();
    EXPECT_GT(text.indexOf("SpeedSelect=4", section), section) << text.toStdString();
    machine::CSetup reread(kConfiguration);
    ASSERT_TRUE(reread.ReadMachines());
    EXPECT_EQ(reread.Machines().front()->m_nSpeedSelect, 4);
}

// The administrator locked the machine configuration: root's, and only readable by the
// operators, in the folder they may write. An operator's Setup change is refused with a message
// that names the file and the reason, and the configuration stays root's, as it was. Run by
// scripts/check-package once it has locked the file.
TEST(InstalledSystem, ASetupChangeToALockedConfigurationIsRefused)
{
    ASSERT_FALSE(QFileInfo(kInstalledConfiguration).isWritable()) << "the configuration is not locked";
    const auto contents = [] {
        QFile file(kInstalledConfiguration);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = contents();
    ASSERT_FALSE(before.isEmpty());
    machine::CSetup setup(kConfiguration);
    ASSERT_TRUE(setup.ReadMachines());
    ASSERT_FALSE(setup.Machines().empty());
    machine::CMachineBase &usb1 = *setup.Machines().front();
    usb1.m_nSpeedSelect = usb1.m_nSpeedSelect == 2 ? 3 : 2;
    QString message;
    EXPECT_FALSE(setup.WriteSpeedSelect(usb1, &message));
    std::printf("The operator is told: %s\n", qPrintable(message));
    EXPECT_TRUE(message.contains(kInstalledConfiguration)) << message.toStdString();
    EXPECT_TRUE(message.contains(u"Permission denied")) << message.toStdString();
    EXPECT_EQ(contents(), before);
    EXPECT_TRUE(QFileInfo(kConfiguration).isSymLink());
}

TEST(InstalledSystem, APartIsMarkedOnUsb1)
{
    testing_support::TempFolder folder;
    testing_support::RecordingDialogs dialogs(platform::IDCANCEL);
    const QString job = folder.filePath("Plate.kvl");
    {
        model::CKavelDoc doc;
        model::CKavelTree *tree = doc.GetTreeView();
        tree->AddNode(model::TreeItem(), model::NODE_ROOT, QStringLiteral("Root,S,,0,0.00"));
        tree->AddNode(model::TreeItem(), model::NODE_MARK_2D,
                      QStringLiteral("Auto,ASCII,SN0042,0.2,0,10,20,0,0,0,I,1"));
        ASSERT_TRUE(doc.OnSaveDocument(job));
    }
    // The machines find the device host's folder as the installed program does: this program
    // runs outside a build tree, so they read it from the installed store.
    ASSERT_EQ(platform::SettingsStore::PathForProgram(platform::ProgramDirectory()),
              platform::SettingsStore::InstalledPath());
    model::CKavelDoc doc;
    platform::ResetProcessSettings();
    QString reason;
    ASSERT_TRUE(platform::LoadProcessSettings(installedStore(), &reason)) << reason.toStdString();
    auto frame = std::make_unique<shell::CMainFrame>(doc, kConfiguration, installedStore().Path());
    ASSERT_TRUE(frame->OpenDocument(job));
    frame->LoadFrame();
    frame->show();
    const auto pane = [&](int index) { return frame->StatusPanes()->PaneText(index); };

    ASSERT_TRUE(waitUntil([&] { return frame->Core().MachinesReady() && pane(shell::PANE_STATUS) == u"Ready"; }))
        << pane(shell::PANE_STATUS).toStdString() << " " << dialogs.messages().join('\n').toStdString();
    frame->Command(shell::ID_START_MARKING)->trigger();
    ASSERT_TRUE(waitUntil([&] { return pane(shell::PANE_STATUS) == u"Wait Trigger..."; }))
        << pane(shell::PANE_STATUS).toStdString();
    // Start Marking again releases the part that waits for its trigger.
    frame->Command(shell::ID_START_MARKING)->trigger();
    ASSERT_TRUE(waitUntil([&] { return pane(shell::PANE_COUNT).trimmed().startsWith(u"1 of"); }))
        << pane(shell::PANE_COUNT).toStdString() << " " << pane(shell::PANE_STATUS).toStdString() << " "
        << dialogs.messages().join('\n').toStdString();
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('\n').toStdString();
    EXPECT_TRUE(frame->close());
    frame.reset();
    platform::ResetProcessSettings();
}

} // namespace
