#include "tests/e2e/device_host_process.h"

#include "sim/test_control_client.h"
#include "sim/test_control_server.h"

#include <chrono>
#include <sstream>

namespace e2e {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(30);

} // namespace

DeviceHostProcess::DeviceHostProcess(const std::filesystem::path &folder, const QStringList &units,
                                     const QStringList &options)
    : m_folder(folder)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // KAVELUSBD names another device host to test against (an installed one, say).
    m_process.start(qEnvironmentVariable("KAVELUSBD", QStringLiteral(KAVELUSBD_PATH)),
                    QStringList{QStringLiteral("--sim"), units.join(u','), QStringLiteral("--dir"),
                                QString::fromStdString(folder.string()), QStringLiteral("--foreground")}
                        + options);
    if (!m_process.waitForStarted())
        return;
    std::vector<std::filesystem::path> expected;
    for (const QString &unit : units)
        expected.push_back(folder / ("KAVEL" + unit.toStdString()));
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(20);
        // The host says it is serving once every unit and its test controls are set up.
        bool all = output().contains(QLatin1String("kavelusbd: serving"));
        for (const auto &path : expected)
            all = all && std::filesystem::exists(path);
        if (all) {
            m_started = true;
            break;
        }
    }
    m_hasTestControls = m_started && std::filesystem::exists(folder / sim::kTestControlSocketName);
}

DeviceHostProcess::~DeviceHostProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
}

QString DeviceHostProcess::output()
{
    m_output += QString::fromUtf8(m_process.readAll());
    return m_output;
}

QString DeviceHostProcess::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(int(std::chrono::milliseconds(kStartLimit).count()))) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    QString all = output();
    if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0)
        all += QStringLiteral("\n(the device host did not end cleanly: exit code %1)").arg(m_process.exitCode());
    return all;
}

std::string DeviceHostProcess::control(const std::string &line) const
{
    std::string error;
    const auto answer = sim::SendTestControl(m_folder / sim::kTestControlSocketName, line, &error);
    return answer ? *answer : "error " + error;
}

std::map<std::string, std::string> DeviceHostProcess::state(const std::string &unit) const
{
    std::map<std::string, std::string> fields;
    std::istringstream words(control("state " + unit));
    std::string word;
    while (words >> word) {
        const auto equals = word.find('=');
        if (equals != std::string::npos)
            fields[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return fields;
}

long long DeviceHostProcess::stateValue(const std::string &unit, const std::string &field) const
{
    const auto fields = state(unit);
    const auto found = fields.find(field);
    if (found == fields.end())
        return -1;
    return std::stoll(found->second, nullptr, 0);
}

} // namespace e2e
