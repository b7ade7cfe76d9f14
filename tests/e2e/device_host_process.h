#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace e2e {

// A real device host (kavelusbd) serving simulated controllers in a folder of its own, for the
// life of the object, with its test-control socket for the test.
class DeviceHostProcess {
public:
    // Starts `kavelusbd --sim <units> --dir <folder> [options]` and waits until every unit's
    // socket is there. started() tells whether that worked.
    DeviceHostProcess(const std::filesystem::path &folder, const QStringList &units, const QStringList &options = {});
    ~DeviceHostProcess();
    DeviceHostProcess(const DeviceHostProcess &) = delete;
    DeviceHostProcess &operator=(const DeviceHostProcess &) = delete;

    bool started() const { return m_started; }
    // Whether the device host offers the test-control socket.
    bool hasTestControls() const { return m_hasTestControls; }
    const std::filesystem::path &folder() const { return m_folder; }
    // The device host's output so far, for failure messages.
    QString output();
    // Stops the device host as the service manager does (SIGTERM) and returns all it wrote; an
    // exit other than a clean one is added as a last line.
    QString stop();

    // Sends one test-control line; the answer line, or "error <reason>" when it cannot be sent.
    std::string control(const std::string &line) const;
    // The fields of "state <unit>" (inputs, outputs, state, x, y, ...), numbers as text.
    std::map<std::string, std::string> state(const std::string &unit) const;
    // A number field of the unit's state (decimal or 0x hexadecimal).
    long long stateValue(const std::string &unit, const std::string &field) const;

private:
    std::filesystem::path m_folder;
    QProcess m_process;
    QString m_output;
    bool m_started = false;
    bool m_hasTestControls = false;
};

} // namespace e2e
