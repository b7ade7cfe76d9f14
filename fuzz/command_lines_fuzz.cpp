// The command lines of both programs, of any arguments: kavelmark's takes the configuration
// from its switch and the document from its first other argument, and answers --help and
// --version; kavelusbd's takes its options or refuses the line with a reason.
//
// Input: the arguments after the program name, separated by NUL bytes (UTF-8).
#include "driver/host/device_host.h"
#include "driver/host/options.h"
#include "fuzz/fuzz_support.h"
#include "shell/command_line.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::string> arguments;
    std::string argument;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(argument);
            argument.clear();
        } else {
            argument += char(data[i]);
        }
    }
    if (size > 0)
        arguments.push_back(argument);

    QStringList texts;
    for (const std::string &text : arguments)
        texts << QString::fromStdString(text);
    // A path "exists" when it ends in ".kvl", so both readings of "/n..." are taken.
    const shell::CMyCmdLineInfo line =
        shell::ParseCommandLine(texts, [](const QString &path) { return path.endsWith(u".kvl"); });
    fuzz_support::Check(line.document.isEmpty() || texts.contains(line.document));
    fuzz_support::Check(!line.document.startsWith(u'-'));
    fuzz_support::Check(line.m_strConfig.isEmpty() || texts.contains(QStringLiteral("-n") + line.m_strConfig)
                        || texts.contains(QStringLiteral("/n") + line.m_strConfig));
    for (const QString &option : line.unknownOptions)
        fuzz_support::Check(option.startsWith(u"--") && texts.contains(option));
    const shell::InformationRequest request = shell::FindInformationRequest(texts);
    fuzz_support::Check((request != shell::InformationRequest::None)
                        == (texts.contains(QStringLiteral("--help")) || texts.contains(QStringLiteral("-h"))
                            || texts.contains(QStringLiteral("--version"))));

    devhost::CommandLine host;
    std::string error;
    if (devhost::ParseCommandLine(arguments, &host, &error)) {
        fuzz_support::Check(error.empty() && !host.deviceDirectory.empty());
        std::set<std::string> names;
        for (const std::string &name : host.simulated)
            fuzz_support::Check(devhost::DeviceHost::UnitOf(name).has_value() && names.insert(name).second);
    } else {
        fuzz_support::Check(!error.empty());
    }
    return 0;
}
