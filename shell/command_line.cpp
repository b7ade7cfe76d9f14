#include "shell/command_line.h"

namespace shell {

CommandLine ParseCommandLine(const QStringList &arguments,
                             const std::function<bool(const QString &)> &exists)
{
    CommandLine line;
    for (const QString &argument : arguments) {
        if (argument.startsWith(u"-n") || (argument.startsWith(u"/n") && !exists(argument))) {
            line.configName = argument.mid(2);
            continue;
        }
        if (argument.startsWith(u"--")) {
            line.unknownOptions << argument;
            continue;
        }
        if (argument.startsWith(u'-'))
            continue;
        if (line.document.isEmpty())
            line.document = argument;
    }
    return line;
}

InformationRequest FindInformationRequest(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument == u"--help" || argument == u"-h")
            return InformationRequest::Help;
        if (argument == u"--version")
            return InformationRequest::Version;
    }
    return InformationRequest::None;
}

QString Usage()
{
    return QStringLiteral(
        "Usage: kavelmark [-n<configuration>] [job.kvl]\n"
        "  -n<configuration>  load the machines of this configuration of KAVELMARK.INI\n"
        "                     (also /n<configuration>; without it: Default)\n"
        "  job.kvl            open this job\n"
        "  --help             print this usage and end\n"
        "  --version          print the version and end\n"
        "The working directory is the program's folder, or the WorkingDirectory of the settings store.\n");
}

} // namespace shell
