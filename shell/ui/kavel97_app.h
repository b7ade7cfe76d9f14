#pragma once

#include "platform/service.h"
#include "shell/command_line.h"

#include <QApplication>

#include <memory>

namespace model {
class CKavelDoc;
}
namespace platform {
class QtUserDialogs;
class SettingsStore;
class TerminationSignals;
} // namespace platform

namespace shell {

class CMainFrame;
class CSplashWnd;
class UiServices;

// The program's application object. InitInstance starts it: the command line, the splash, the
// settings and the language, the main window with its machines, the DDE service, and the
// document the command line names (RunShellCommand). Its destruction shuts the program down in
// the reverse order; an embedded machine powers off once the main window has run and all that
// is gone. UI thread only.
class CKavel97App : public QApplication {
public:
    // `argc` must outlive the application, as QApplication requires; `version` is the program's.
    CKavel97App(int &argc, char **argv, const QString &version);
    ~CKavel97App() override;
    CKavel97App(const CKavel97App &) = delete;
    CKavel97App &operator=(const CKavel97App &) = delete;

    // Starts the program up to its main window shown. False when the program is not to run:
    // ExitCode() is then 2 for an unknown option, 1 when it cannot start or was asked to end.
    bool InitInstance();
    // Opens the document the command line names; the empty document when it names none or the
    // named one cannot be opened.
    void RunShellCommand();
    int ExitCode() const { return m_nExitCode; }
    // InitInstance, then the event loop until the program ends; the program's exit status.
    int Run();

private:
    // Powers the machine off, when it is embedded, once the main window has run (ran) and
    // everything declared after it in the application is gone.
    struct EmbeddedPowerOff {
        bool ran = false;
        ~EmbeddedPowerOff();
    };
    // Ends the DDE service, once it has started, before the main window goes.
    struct DdeService {
        bool started = false;
        ~DdeService();
    };

    // A request to end (SIGTERM, SIGINT, SIGHUP) closes the main window as its close box does,
    // and then ends every event loop (an open message box too); during start-up it ends the
    // start.
    void onTerminationRequested();

    // The members are made in this order during the start-up and go in the reverse order.
    CMyCmdLineInfo m_cmdInfo;
    int m_nExitCode = 0;
    std::unique_ptr<platform::TerminationSignals> m_termination;
    bool m_bTerminated = false;
    std::shared_ptr<platform::QtUserDialogs> m_dialogs;
    platform::ServiceRegistration m_dialogsRegistration;
    std::unique_ptr<CSplashWnd> m_splash;
    std::unique_ptr<platform::SettingsStore> m_store;
    EmbeddedPowerOff m_powerOff;
    platform::ServiceRegistration m_graphicNodes;
    std::unique_ptr<model::CKavelDoc> m_doc;
    std::unique_ptr<CMainFrame> m_frame;
    std::unique_ptr<UiServices> m_services;
    DdeService m_dde;
};

} // namespace shell
