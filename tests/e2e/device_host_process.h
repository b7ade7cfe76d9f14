#pragma once

// A real `kavelusbd --sim` process for end-to-end tests, on a device folder of its own. It is
// started by the constructor and always stopped (SIGTERM, then SIGKILL) and reaped by the
// destructor. Waits are for conditions, with generous limits.

#include "platform/device_channel.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace e2e {

inline constexpr std::chrono::seconds kPatience{30};

class DeviceHostProcess {
public:
    // Starts the device host with the simulated `units` in `deviceDirectory` and waits until every
    // unit's interface is enabled. A failure is reported through the test framework (started()
    // is then false).
    DeviceHostProcess(std::filesystem::path deviceDirectory, const std::vector<std::string> &units);
    ~DeviceHostProcess();
    DeviceHostProcess(const DeviceHostProcess &) = delete;
    DeviceHostProcess &operator=(const DeviceHostProcess &) = delete;

    bool started() const { return m_started; }
    bool running();
    const std::filesystem::path &directory() const { return m_directory; }
    std::filesystem::path devicePath(const std::string &unit) const;

    // Opens a unit; null (with the reason in the test's output) on failure.
    std::unique_ptr<platform::DeviceChannel> open(const std::string &unit);
    // Opens a unit as soon as it can be opened again (after a previous handle has been cleaned up,
    // or a unit re-plugged).
    std::unique_ptr<platform::DeviceChannel> openWhenFree(const std::string &unit);
    // Sends a test-control command and returns the answer line ("error …" when it could not).
    std::string control(const std::string &line);
    // Waits until the unit's interface entry is there (`present`) or gone.
    bool waitForInterface(const std::string &unit, bool present);
    // What the device host wrote to its standard output and error so far.
    std::string log() const;

private:
    std::filesystem::path m_directory;
    std::filesystem::path m_logPath;
    pid_t m_pid = -1;
    bool m_started = false;
};

// Polls `condition` until it holds or kPatience has passed.
template <class Condition>
bool WaitFor(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace e2e
