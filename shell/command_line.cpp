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
        if (argument.startsWith(u'-'))
            continue;
        if (line.document.isEmpty())
            line.document = argument;
    }
    return line;
}

} // namespace shell
