#pragma once

#include "tests/support/child_process.h"
#include "tests/support/spare_user.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <sys/resource.h>
#include <sys/types.h>

namespace e2e {

// How a device host is started, beyond its units and folder.
struct DeviceHostOptions {
    // The host runs as this user (and the group of the same number): a test run as root gives
    // it a user of its own, whose threads only it counts (testing_support::SpareUser). The
    // folder is then to be that user's.
    std::optional<uid_t> user;
    // The host's RLIMIT_NPROC, which bounds the threads of its user.
    std::optional<rlim_t> processLimit;
    // Variables added to the host's environment.
    std::map<std::string, std::string> environment;
    // Arguments after the host's own (--sim, --dir, --foreground).
    QStringList arguments;
};

// A real device host (kavelusbd) serving simulated controllers in a folder of its own, for the
// life of the object, with its test-control socket for the test.
class DeviceHostProcess {
public:
    // Starts `kavelusbd --sim <units> --dir <folder> [arguments]` and waits until every unit's
    // socket is there. started() tells whether that worked.
    DeviceHostProcess(const std::filesystem::path &folder, const QStringList &units,
                      const DeviceHostOptions &options = {});
    ~DeviceHostProcess();
    DeviceHostProcess(const DeviceHostProcess &) = delete;
    DeviceHostProcess &operator=(const DeviceHostProcess &) = delete;

    bool started() const { return m_started; }
    // Whether the device host offers the test-control socket.
    bool hasTestControls() const { return m_hasTestControls; }
    const std::filesystem::path &folder() const { return m_folder; }
    // Whether the process is still running.
    bool running() const { return m_process && m_process->running(); }
    // Waits for the process to end on its own; its exit code, or nothing when it did not end
    // within the start limit or ended by a signal (a crash).
    std::optional<int> exitCode();
    // The process id of the device host.
    pid_t processId() const { return m_process ? m_process->pid() : 0; }
    // The threads the process has now (Threads of /proc/<pid>/status), or -1.
    int threads() const;
    // The device host's output so far.
    QString output();
    // Stops the device host as the service manager does (SIGTERM) and returns all it wrote; an
    // end other than a clean exit is added as a last line.
    QString stop();

    // Sends one test-control line; the answer line, or "error <reason>" when it cannot be sent.
    std::string control(const std::string &line) const;
    // The fields of "state <unit>" (inputs, outputs, state, x, y, ...), numbers as text.
    std::map<std::string, std::string> state(const std::string &unit) const;
    // A number field of the unit's state (decimal or 0x hexadecimal).
    long long stateValue(const std::string &unit, const std::string &field) const;

private:
    std::filesystem::path m_folder;
    std::unique_ptr<testing_support::ChildProcess> m_process;
    bool m_started = false;
    bool m_hasTestControls = false;
};

} // namespace e2e
