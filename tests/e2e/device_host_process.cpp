/*
 * Starts a device host as a child process and waits until it reports serving and every unit's
 * socket exists in the folder, or until it exits or the start limit passes. When a user or thread
 * limit is asked for, the child applies them between fork and exec. Once the host is up, control
 * sends one line to the test-control socket in the folder; state splits the answer into key=value
 * fields, and stateValue reads one of them as a number. stop and the destructor end the host with
 * SIGTERM, and exitCode waits for that end.
 */
#include "tests/e2e/device_host_process.h"

#include "sim/test_control_client.h"
#include "sim/test_control_server.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>

#include <sys/resource.h>
#include <unistd.h>

namespace e2e {

namespace {

// Bounds both the wait for the host to come up and exitCode's wait for it to end.
constexpr auto kStartLimit = std::chrono::seconds(30);

} // namespace

DeviceHostProcess::DeviceHostProcess(const std::filesystem::path &folder, const QStringList &units,
                                     const DeviceHostOptions &options)
    : m_folder(folder)
{
    testing_support::ChildProcess::Options start;
    start.environment = options.environment;
    if (options.user || options.processLimit) {
        // In the child between fork and exec: system calls only. A failure ends the child
        // before the host starts, which the test sees as a host that did not start.
        const std::optional<uid_t> user = options.user;
        const std::optional<rlim_t> limit = options.processLimit;
        start.beforeExec = [user, limit] {
            if (limit) {
                // Soft and hard limit are set alike, so the host cannot raise its own limit
                // afterwards.
                const rlimit processes{*limit, *limit};
                if (::setrlimit(RLIMIT_NPROC, &processes) != 0)
                    return false;
            }
            // The group id is taken equal to the user id; with no user the step succeeds at once.
            return !user || testing_support::BecomeUser(*user, gid_t(*user));
        };
    }
    // Units are joined by commas, e.g. {"USB1", "USB2"} gives "--sim USB1,USB2"; extra arguments
    // follow --foreground.
    std::vector<std::string> arguments{"--sim", units.join(u',').toStdString(), "--dir", folder.string(), "--foreground"};
    for (const QString &argument : options.arguments)
        arguments.push_back(argument.toStdString());
    // KAVELUSBD names another device host to test against (an installed one, say).
    const QString program = qEnvironmentVariable("KAVELUSBD", QStringLiteral(KAVELUSBD_PATH));
    m_process = std::make_unique<testing_support::ChildProcess>(program.toStdString(), arguments, start);
    if (!m_process->started())
        return;
    std::vector<std::filesystem::path> expected;
    for (const QString &unit : units)
        expected.push_back(folder / ("KAVEL" + unit.toStdString()));
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    // A host that exits early ends the loop with m_started still false.
    while (std::chrono::steady_clock::now() < deadline && m_process->running()) {
        m_process->waitForOutput(std::chrono::milliseconds(20));
        // The host says it is serving once every unit and its test controls are set up.
        bool all = output().contains(QLatin1String("kavelusbd: serving"));
        for (const auto &path : expected)
            all = all && std::filesystem::exists(path);
        if (all) {
            m_started = true;
            break;
        }
    }
    // Checked only after a successful start, so a failed host never reports test controls.
    m_hasTestControls = m_started && std::filesystem::exists(folder / sim::kTestControlSocketName);
}

// Asks the host to end as the service manager does; one that has not ended within a while is
// killed when the child process goes.
DeviceHostProcess::~DeviceHostProcess()
{
    if (running()) {
        m_process->signal(SIGTERM);
        m_process->wait(std::chrono::seconds(10));
    }
}

std::optional<int> DeviceHostProcess::exitCode()
{
    return m_process ? m_process->wait(kStartLimit) : std::nullopt;
}

QString DeviceHostProcess::stop()
{
    if (running())
        m_process->signal(SIGTERM);
    const std::optional<int> code = exitCode();
    QString all = output();
    // A missing code also differs from 0, so a timeout or signal takes the second message.
    if (code != 0)
        all += code ? QStringLiteral("\n(the device host did not end cleanly: exit code %1)").arg(*code)
                    : QStringLiteral("\n(the device host did not end cleanly: killed or still running)");
    return all;
}

int DeviceHostProcess::threads() const
{
    std::ifstream status("/proc/" + std::to_string(processId()) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

QString DeviceHostProcess::output()
{
    return m_process ? QString::fromStdString(m_process->output()) : QString();
}

std::string DeviceHostProcess::control(const std::string &line) const
{
    std::string error;
    const auto answer = sim::SendTestControl(m_folder / sim::kTestControlSocketName, line, &error);
    // The prefix makes a failure differ from any answer a test compares against, such as "ok".
    return answer ? *answer : "error " + error;
}

std::map<std::string, std::string> DeviceHostProcess::state(const std::string &unit) const
{
    std::map<std::string, std::string> fields;
    std::istringstream words(control("state " + unit));
    std::string word;
    while (words >> word) {
        const auto equals = word.find('=');
        // Words without '=' are skipped, and a repeated key keeps its last value.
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
    // Base 0 lets stoll read "0x1f" as 31 and "40" as 40; a leading 0 is read as octal, and text
    // with no number throws.
    return std::stoll(found->second, nullptr, 0);
}

} // namespace e2e
