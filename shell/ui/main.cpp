// The program: answers --help and --version, then runs the application object.

#include "platform/crash_report.h"
#include "platform/timer_slack.h"
#include "shell/command_line.h"
#include "shell/ui/kavel97_app.h"

#include <cstdio>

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
    // Before any thread starts: every thread of the program inherits it.
    platform::SetTightTimerSlack();
    shell::CKavel97App application(argc, argv, QStringLiteral(KAVEL_VERSION));
    return application.Run();
}
