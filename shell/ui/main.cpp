// The program: start-up, the main window's life and shut-down.

#include "geometry/graphic_node.h"
#include "machine/setup.h"
#include "model/dde_links.h"
#include "model/kavel_doc.h"
#include "model/ui/language_ui.h"
#include "platform/crash_report.h"
#include "platform/process_settings.h"
#include "platform/settings_store.h"
#include "platform/system_power.h"
#include "platform/termination_signals.h"
#include "platform/ui/qt_user_dialogs.h"
#include "platform/user_dialogs.h"
#include "shell/command_line.h"
#include "shell/shut_down.h"
#include "shell/startup_settings.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/splash_wnd.h"
#include "shell/ui/ui_services.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {

// How long the splash window shows at least.
constexpr qint64 kSplashMilliseconds = 1000;

} // namespace

int main(int argc, char *argv[])
{
    // --help and --version answer before anything needs a display.
    QStringList rawArguments;
    for (int i = 1; i < argc; ++i)
        rawArguments << QString::fromLocal8Bit(argv[i]);
    switch (shell::FindInformationRequest(rawArguments)) {
    case shell::InformationRequest::Help:
        std::fputs(shell::Usage().toLocal8Bit().constData(), stdout);
        return 0;
    case shell::InformationRequest::Version:
        std::fputs("kavelmark " KAVEL_VERSION "\n", stdout);
        return 0;
    case shell::InformationRequest::None:
        break;
    }

    platform::InstallCrashHandler();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavelmark"));
    QApplication::setOrganizationName(QStringLiteral("Halvik"));
    QApplication::setApplicationVersion(QStringLiteral(KAVEL_VERSION));

    // The toolkit has taken its own options out of the arguments; what is left is the program's.
    const shell::CMyCmdLineInfo line = shell::ParseCommandLine(
        QApplication::arguments().mid(1), [](const QString &path) { return QFileInfo::exists(path); });
    if (!line.unknownOptions.isEmpty()) {
        std::fputs(QStringLiteral("kavelmark: unknown option %1\n").arg(line.unknownOptions.first()).toLocal8Bit().constData(),
                   stderr);
        std::fputs(shell::Usage().toLocal8Bit().constData(), stderr);
        return 2;
    }

    // A request to end (SIGTERM, SIGINT, SIGHUP) closes the main window as its close box
    // does, and then ends every event loop (an open message box too); during start-up it ends
    // the start.
    platform::TerminationSignals termination;
    QPointer<shell::CMainFrame> mainFrame;
    bool terminated = false;
    QObject::connect(&termination, &platform::TerminationSignals::terminationRequested, [&] {
        // Once the main window has closed, a message box or alert that is still open is
        // closed too (unanswered), so that nothing holds the program.
        if (mainFrame && mainFrame->isVisible()) {
            if (mainFrame->close()) {
                QApplication::closeAllWindows();
                QCoreApplication::exit(0);
            }
            return;
        }
        terminated = true;
        QApplication::closeAllWindows();
        QCoreApplication::exit(1);
    });

    // The operator's message boxes, from the first start-up message on.
    auto dialogs = std::make_shared<platform::QtUserDialogs>(model::ButtonText);
    const platform::ServiceRegistration dialogsRegistration =
        platform::Service<platform::UserDialogs>::Install(dialogs);

    // The splash shows for a second before anything else starts; it stays up until the main
    // window shows.
    auto splash = std::make_unique<shell::CSplashWnd>();
    splash->show();
    QElapsedTimer splashTime;
    splashTime.start();
    while (splashTime.elapsed() < kSplashMilliseconds && !terminated) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }

    const platform::SettingsStore store(platform::SettingsStore::PathForProgram(platform::ProgramDirectory()));
    shell::StartupOutcome outcome =
        shell::LoadStartupSettings(platform::ProgramDirectory(), store, QLocale::system());
    if (outcome.canStart)
        shell::LoadLanguage(outcome.messages);
    if (!outcome.messages.empty()) {
        splash.reset();
        platform::ShowMessages(outcome.messages);
    }
    if (!outcome.canStart || terminated)
        return 1;

    platform::SetConfigName(line.m_strConfig);

    // Embedded, the machine powers off once the main window has run and ended: after the
    // window, its machines and the DDE service (all made after this) are gone.
    struct EmbeddedPowerOff {
        bool ran = false;
        ~EmbeddedPowerOff()
        {
            if (!ran)
                return;
            platform::LogindPower power;
            shell::PowerOffWhenEmbedded(power);
        }
    } powerOff;

    // The marks' preview and tracking, before any job is read.
    const platform::ServiceRegistration graphicNodes =
        platform::Service<model::GraphicNodeFactory>::Install(geometry::MakeGraphicNodeFactory());
    model::CKavelDoc doc;
    shell::CMainFrame frame(doc, machine::CSetup::DefaultIniPath(), store.Path());
    mainFrame = &frame;
    shell::UiServices services(&frame, frame.Preview());
    dialogs->SetMainWindow(&frame);

    // The DDE service for the program's life; it tells the operator itself when it cannot start.
    model::InitDde();
    struct DdeEnd {
        ~DdeEnd() { model::UninitDde(); }
    } ddeEnd;

    frame.LoadFrame();
    if (line.document.isEmpty() || !frame.OpenDocument(line.document))
        doc.OnNewDocument();
    frame.OnUpdateFrameTitle();

    splash.reset();
    if (terminated)
        return 1;
    if (platform::Switches().ntEmbedded != 0) {
        frame.setWindowFlag(Qt::FramelessWindowHint);
        frame.showFullScreen();
    } else {
        frame.show();
    }
    powerOff.ran = true;
    return QApplication::exec();
}
