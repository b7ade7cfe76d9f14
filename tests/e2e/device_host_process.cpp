#include "device_host_process.h"

#include "machine/device_channel_frames.h"
#include "sim/test_control_client.h"
#include "sim/test_control_server.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace e2e {

namespace ch = machine::channel;

DeviceHostProcess::DeviceHostProcess(std::filesystem::path deviceDirectory,
                                     const std::vector<std::string> &units)
    : m_directory(std::move(deviceDirectory))
    , m_logPath(m_directory.parent_path() / "kavelusbd.log")
{
    std::string simulated;
    for (const auto &unit : units)
        simulated += (simulated.empty() ? "" : ",") + unit;
    std::vector<std::string> arguments = {KAVELUSBD, "--sim", simulated, "--dir", m_directory.string(),
                                          "--foreground"};
    std::vector<char *> argv;
    for (auto &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, m_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawn(&m_pid, KAVELUSBD, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        m_pid = -1;
        ADD_FAILURE() << "cannot start " << KAVELUSBD << ": " << std::strerror(spawned);
        return;
    }
    for (const auto &unit : units) {
        if (!waitForInterface(unit, true)) {
            ADD_FAILURE() << "the device host did not enable " << unit << "; its output:\n" << log();
            return;
        }
    }
    m_started = true;
}

DeviceHostProcess::~DeviceHostProcess()
{
    if (m_pid < 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; });
    if (!ended) {
        ADD_FAILURE() << "the device host did not end on SIGTERM; its output:\n" << log();
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        return;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the device host ended with status " << status << "; its output:\n" << log();
}

bool DeviceHostProcess::running()
{
    int status = 0;
    return m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == 0;
}

std::filesystem::path DeviceHostProcess::devicePath(const std::string &unit) const
{
    return ch::DevicePath(m_directory, unit);
}

std::unique_ptr<platform::DeviceChannel> DeviceHostProcess::open(const std::string &unit)
{
    auto result = platform::DeviceChannel::open(devicePath(unit), kPatience);
    EXPECT_TRUE(result.channel) << result.message;
    return std::move(result.channel);
}

std::unique_ptr<platform::DeviceChannel> DeviceHostProcess::openWhenFree(const std::string &unit)
{
    std::unique_ptr<platform::DeviceChannel> channel;
    std::string why;
    WaitFor([&] {
        auto result = platform::DeviceChannel::open(devicePath(unit), kPatience);
        why = result.message;
        channel = std::move(result.channel);
        return channel != nullptr;
    });
    EXPECT_TRUE(channel) << why;
    return channel;
}

std::string DeviceHostProcess::control(const std::string &line)
{
    const auto socket = m_directory / std::string(sim::kTestControlSocketName);
    std::optional<std::string> answer;
    std::string error;
    WaitFor([&] {
        answer = sim::SendTestControl(socket, line, &error);
        return answer.has_value() || !running();
    });
    return answer.value_or("error " + error);
}

bool DeviceHostProcess::waitForInterface(const std::string &unit, bool present)
{
    const auto entry = m_directory / std::string(ch::kInterfaceDirectoryName) / (std::string(ch::kDeviceNamePrefix) + unit);
    return WaitFor([&] { return std::filesystem::exists(entry) == present || !running(); })
           && std::filesystem::exists(entry) == present;
}

std::string DeviceHostProcess::log() const
{
    std::ifstream in(m_logPath);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace e2e
