#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace shell {

// What the program's command line asks for.
struct CMyCmdLineInfo {
    QString m_strConfig; // the configuration (profile) name; empty: "Default"
    QString document;    // the document to open; empty: a new document
    QStringList unknownOptions; // "--" options the program does not know

    // Takes one argument: "-n<name>" selects the configuration, and so does "/n<name>" unless
    // it is an existing path (lower-case n only: "-NLine2" is not the switch); the first other
    // argument that is not a "-" switch names the document; other "-" switches are ignored,
    // and "--" options are unknown. `exists` tells whether a path exists.
    void ParseParam(const QString &argument, const std::function<bool(const QString &)> &exists);
};

// Reads the arguments after the program name, once the toolkit has taken its own options out,
// each as CMyCmdLineInfo::ParseParam takes it.
CMyCmdLineInfo ParseCommandLine(const QStringList &arguments,
                                const std::function<bool(const QString &)> &exists);

// What the command line asks the program to print instead of starting: "--help" (or "-h")
// its usage, "--version" its version. Read from the raw arguments, before any window or
// toolkit exists, so that it answers without a display.
enum class InformationRequest { None, Help, Version };
InformationRequest FindInformationRequest(const QStringList &arguments);

// The program's usage, one line per form, ending in a line feed.
QString Usage();

} // namespace shell
