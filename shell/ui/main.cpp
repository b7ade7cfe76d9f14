// The program: start-up, the main window's life and shut-down.

#include "machine/setup.h"
#include "model/kavel_doc.h"
#include "platform/crash_report.h"
#include "platform/process_settings.h"
#include "platform/settings_store.h"
#include "platform/termination_signals.h"
#include "platform/ui/qt_user_dialogs.h"
#include "platform/user_dialogs.h"
#include "shell/command_line.h"
#include "shell/startup_settings.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/splash_wnd.h"
#include "shell/ui/ui_services.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QThread>

#include <memory>

namespace {

// How long the splash window shows at least.
constexpr qint64 kSplashMilliseconds = 1000;

} // namespace

int main(int argc, char *argv[])
{
    platform::InstallCrashHandler();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavelmark"));
    QApplication::setOrganizationName(QStringLiteral("Halvik"));

    // The operator's message boxes, from the first start-up message on.
    auto dialogs = std::make_shared<platform::QtUserDialogs>();
    const platform::ServiceRegistration dialogsRegistration =
        platform::Service<platform::UserDialogs>::Install(dialogs);

    auto splash = std::make_unique<shell::CSplashWnd>();
    splash->show();
    QElapsedTimer splashTime;
    splashTime.start();
    QApplication::processEvents();

    const platform::SettingsStore store(platform::SettingsStore::PathForProgram(platform::ProgramDirectory()));
    shell::StartupOutcome outcome =
        shell::LoadStartupSettings(platform::ProgramDirectory(), store, QLocale::system());
    if (!outcome.canStart) {
        splash.reset();
        platform::ShowMessages(outcome.messages);
        return 1;
    }
    shell::LoadLanguage(outcome.messages);

    const shell::CommandLine line = shell::ParseCommandLine(
        QApplication::arguments().mid(1), [](const QString &path) { return QFileInfo::exists(path); });
    platform::SetConfigName(line.configName);

    model::CKavelDoc doc;
    shell::CMainFrame frame(doc, machine::CSetup::DefaultIniPath(), store.Path());
    shell::UiServices services(&frame);
    dialogs->SetMainWindow(&frame);
    platform::ShowMessages(outcome.messages);

    platform::TerminationSignals termination;
    QObject::connect(&termination, &platform::TerminationSignals::terminationRequested, &frame,
                     &QWidget::close);

    frame.LoadFrame();
    if (line.document.isEmpty() || !frame.OpenDocument(line.document))
        doc.OnNewDocument();
    frame.UpdateFrameTitle();

    while (splashTime.elapsed() < kSplashMilliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    if (platform::Switches().ntEmbedded != 0) {
        frame.setWindowFlag(Qt::FramelessWindowHint);
        frame.showFullScreen();
    } else {
        frame.show();
    }
    splash.reset();

    return QApplication::exec();
}
