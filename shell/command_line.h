#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace shell {

// What the program's command line asks for.
struct CommandLine {
    QString configName; // the configuration (profile) name; empty: "Default"
    QString document;   // the document to open; empty: a new document
};

// Reads the arguments after the program name. "-n<name>" selects the configuration, and so
// does "/n<name>" unless it is an existing path (lower-case n only: "-NLine2" is not the
// switch); the first other argument that is not a "-" switch names the document; other
// switches are left to the toolkit. `exists` tells whether a path exists.
CommandLine ParseCommandLine(const QStringList &arguments,
                             const std::function<bool(const QString &)> &exists);

} // namespace shell
