#include "shell/ui/kavel97_app.h"

#include "geometry/graphic_node.h"
#include "machine/setup.h"
#include "model/dde_links.h"
#include "model/kavel_doc.h"
#include "model/ui/language_ui.h"
#include "platform/process_settings.h"
#include "platform/settings_store.h"
#include "platform/system_power.h"
#include "platform/termination_signals.h"
#include "platform/ui/qt_user_dialogs.h"
#include "platform/user_dialogs.h"
#include "shell/shut_down.h"
#include "shell/startup_settings.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/splash_wnd.h"
#include "shell/ui/ui_services.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QThread>

#include <cstdio>

namespace shell {

namespace {

// How long the splash window shows at least.
constexpr qint64 kSplashMilliseconds = 1000;

} // namespace

CKavel97App::EmbeddedPowerOff::~EmbeddedPowerOff()
{
    if (!ran)
        return;
    platform::LogindPower power;
    PowerOffWhenEmbedded(power);
}

CKavel97App::DdeService::~DdeService()
{
    if (started)
        model::UninitDde();
}

CKavel97App::CKavel97App(int &argc, char **argv, const QString &version)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Kavelmark"));
    setOrganizationName(QStringLiteral("Halvik"));
    setApplicationVersion(version);
}

CKavel97App::~CKavel97App() = default;

void CKavel97App::onTerminationRequested()
{
    // Once the main window has closed, a message box or alert that is still open is closed
    // too (unanswered), so that nothing holds the program.
    if (m_frame && m_frame->isVisible()) {
        if (m_frame->close()) {
            QApplication::closeAllWindows();
            QCoreApplication::exit(0);
        }
        return;
    }
    m_bTerminated = true;
    QApplication::closeAllWindows();
    QCoreApplication::exit(1);
}

bool CKavel97App::InitInstance()
{
    // The toolkit has taken its own options out of the arguments; what is left is the program's.
    m_cmdInfo = ParseCommandLine(QCoreApplication::arguments().mid(1), [](const QString &path) { return QFileInfo::exists(path); });
    if (!m_cmdInfo.unknownOptions.isEmpty()) {
        std::fputs(QStringLiteral("kavelmark: unknown option %1\n").arg(m_cmdInfo.unknownOptions.first()).toLocal8Bit().constData(),
                   stderr);
        std::fputs(Usage().toLocal8Bit().constData(), stderr);
        m_nExitCode = 2;
        return false;
    }

    m_termination = std::make_unique<platform::TerminationSignals>();
    connect(m_termination.get(), &platform::TerminationSignals::terminationRequested,
            [this] { onTerminationRequested(); });

    // The operator's message boxes, from the first start-up message on.
    m_dialogs = std::make_shared<platform::QtUserDialogs>(model::ButtonText);
    m_dialogsRegistration = platform::Service<platform::UserDialogs>::Install(m_dialogs);

    // The splash shows for a second before anything else starts; it stays up until the main
    // window shows.
    m_nExitCode = 1;
    m_splash = std::make_unique<CSplashWnd>();
    m_splash->show();
    QElapsedTimer splashTime;
    splashTime.start();
    while (splashTime.elapsed() < kSplashMilliseconds && !m_bTerminated) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }

    m_store = std::make_unique<platform::SettingsStore>(
        platform::SettingsStore::PathForProgram(platform::ProgramDirectory()));
    StartupOutcome outcome = LoadStartupSettings(platform::ProgramDirectory(), *m_store, QLocale::system());
    if (outcome.canStart)
        LoadLanguage(outcome.messages);
    if (!outcome.messages.empty()) {
        m_splash.reset();
        platform::ShowMessages(outcome.messages);
    }
    if (!outcome.canStart || m_bTerminated)
        return false;

    platform::SetConfigName(m_cmdInfo.m_strConfig);

    // The marks' preview and tracking, before any job is read.
    m_graphicNodes = platform::Service<model::GraphicNodeFactory>::Install(geometry::MakeGraphicNodeFactory());
    m_doc = std::make_unique<model::CKavelDoc>();
    m_frame = std::make_unique<CMainFrame>(*m_doc, machine::CSetup::DefaultIniPath(), m_store->Path());
    m_services = std::make_unique<UiServices>(m_frame.get(), m_frame->Preview());
    m_dialogs->SetMainWindow(m_frame.get());

    // The DDE service for the program's life; it tells the operator itself when it cannot start.
    model::InitDde();
    m_dde.started = true;

    m_frame->LoadFrame();
    RunShellCommand();
    m_frame->OnUpdateFrameTitle();

    m_splash.reset();
    if (m_bTerminated)
        return false;
    if (platform::Switches().ntEmbedded != 0) {
        m_frame->setWindowFlag(Qt::FramelessWindowHint);
        m_frame->showFullScreen();
    } else {
        m_frame->Open();
    }
    m_powerOff.ran = true;
    m_nExitCode = 0;
    return true;
}

void CKavel97App::RunShellCommand()
{
    if (m_cmdInfo.document.isEmpty() || !m_frame->OpenDocument(m_cmdInfo.document))
        m_doc->OnNewDocument();
}

int CKavel97App::Run()
{
    if (!InitInstance())
        return m_nExitCode;
    return exec();
}

} // namespace shell
