/*
 * Builds a CMyCmdLineInfo by passing each argument, in order, through ParseParam, and separately
 * scans the raw arguments for a help or version request. ParseParam tries the configuration switch
 * first, then "--" options, then other "-" switches, and only then takes a plain argument as the
 * document.
 */
#include "shell/command_line.h"

namespace shell {

void CMyCmdLineInfo::ParseParam(const QString &argument, const std::function<bool(const QString &)> &exists)
{
    // "/n" is checked against `exists`, so a path such as /nfs/job.kvl opens as a document instead
    // of selecting configuration "fs/job.kvl"; "-n" never asks. Example: "-nLine2" gives
    // configuration "Line2".
    if (argument.startsWith(u"-n") || (argument.startsWith(u"/n") && !exists(argument))) {
        m_strConfig = argument.mid(2);
        return;
    }
    // Tested before the single "-" case, which would otherwise drop "--" options silently; here
    // they are collected.
    if (argument.startsWith(u"--")) {
        unknownOptions << argument;
        return;
    }
    if (argument.startsWith(u'-'))
        return;
    // Only the first plain argument names the document; later ones are ignored.
    if (document.isEmpty())
        document = argument;
}

CMyCmdLineInfo ParseCommandLine(const QStringList &arguments,
                                const std::function<bool(const QString &)> &exists)
{
    CMyCmdLineInfo line;
    for (const QString &argument : arguments)
        line.ParseParam(argument, exists);
    return line;
}

InformationRequest FindInformationRequest(const QStringList &arguments)
{
    // The first matching argument wins, so "--version --help" asks for the version.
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
