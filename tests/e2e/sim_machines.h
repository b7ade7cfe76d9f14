#pragma once

// Fixtures for tests against a private device host with simulated controllers: the host in a
// folder of its own, the program's configuration beside it, and (SimMachinesFixture) the
// machines of that configuration opened on the host as the program opens them.

#include "machine/machine_norq3.h"
#include "machine/setup.h"
#include "model/program_messages.h"
#include "platform/ui_bridge.h"
#include "tests/e2e/device_host_process.h"
#include "tests/machine/job_runner_support.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/scoped_language.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// The configuration section of a machine USB1 that runs its job cycle after cycle, each part
// on a pulse of its trigger input (input bit 0), with a Ready and a Complete output (bits 0
// and 1 of output byte 0).
inline const QByteArray kCyclingUsb1 = "[USB1]\n"
                                       "Trigger=0x101\n"
                                       "Ready=0x001\n"
                                       "Complete=0x002\n";

// The points of one marked stroke: a polyline, or a single dot.
using Stroke = std::vector<std::pair<int, int>>;

// The strokes of a plot written as SVG, in the order they were marked.
std::vector<Stroke> PlottedStrokes(const QByteArray &svg);

// Strokes moved so that their leftmost and topmost points lie at 0: a plot places the whole
// drawing by its bounds, so one mark is compared with another by its shape.
std::vector<Stroke> Shape(std::vector<Stroke> strokes);

// The main window as far as the machines need one: it records every message it gets and, as
// the program's frame does, passes a machine's trigger input on to that machine of `setup`.
class FrameStandIn : public model::ProgramWindow {
public:
    std::int64_t OnProgramMessage(const model::ProgramMessage &message) override;

    // The status texts machine `index` has shown, oldest first.
    QStringList statuses(std::int64_t index) const;
    // The cycle counts (total, done) reported, oldest first.
    std::vector<std::pair<std::int64_t, std::int64_t>> counts() const;
    // The messages of one kind about machine `index`, oldest first.
    std::vector<model::ProgramMessage> of(model::ProgramMessageId id, std::int64_t index) const;

    std::vector<model::ProgramMessage> received;
    machine::CSetup *setup = nullptr;
};

// A device host `kavelusbd --sim` serving `units` in a temporary folder, with the program's
// KAVELMARK.INI beside it and the production log in that folder. The process settings and
// the language are put back afterwards; dialogs are recorded and answered with one answer.
class SimHostFixture : public ::testing::Test {
protected:
    // `configuration` is the text of KAVELMARK.INI; `needsTestControls` skips every test when
    // the device host offers no test controls.
    SimHostFixture(const QByteArray &configuration, const QStringList &units, int dialogAnswer = platform::IDCANCEL,
                   bool needsTestControls = true);

    // Fails when the device host did not start; skips as the constructor was told.
    void SetUp() override;

    // Handles events until `condition` holds (true) or m_patience has passed (false). The
    // condition is asked once per pass: asking may have effects, so its last answer counts.
    template <typename Condition>
    bool waitUntil(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + m_patience;
        for (;;) {
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    // Pulses input bit 0 of `unit` once, first letting the input go so that the pulse is a new
    // one, and waits until `started` holds. A job arms its trigger before it shows "Wait
    // Trigger...", so once that shows, this one pulse starts one part: trying again would start
    // the next part as well whenever the first is slow to start.
    template <typename Condition>
    bool trigger(const std::string &unit, Condition started)
    {
        EXPECT_EQ(m_host.control("inputs " + unit + " 0"), "ok");
        EXPECT_EQ(m_host.control("trigger " + unit + " 0x1"), "ok");
        return waitUntil(started);
    }

    // Waits until `unit` has marked all it was sent and writes its plot as SVG to `path`;
    // the SVG in `svg`. A failure of the device host or the file is a fatal failure here.
    void plotSvg(const std::string &unit, const QString &path, QByteArray &svg);

    // Every stroke `unit` has marked so far, once it has marked all it was sent.
    std::vector<Stroke> plottedStrokes(const std::string &unit);

    // Plugs a removed unit in again once the device host has let go of the old one (every
    // machine that held it is closed), and waits for its device to be served.
    void replug(const std::string &unit);

    machine_testing::ScopedProcessSettings m_settings;
    testing_support::TempFolder m_folder;
    QString m_logPath = m_folder.filePath("production.csv");
    std::filesystem::path m_deviceFolder;
    DeviceHostProcess m_host;
    testing_support::ScopedLanguage m_language{KAVEL_RESOURCES, "English"};
    testing_support::RecordingDialogs m_dialogs;
    std::chrono::milliseconds m_patience = std::chrono::seconds(30);

private:
    bool m_needsTestControls;
};

// SimHostFixture with the machines of the configuration read by a CSetup whose owner is a
// FrameStandIn. Unless m_openAtSetUp is cleared, each test starts with the machines opened
// and those in `armed` armed (see openMachines). The machines are closed at the end.
class SimMachinesFixture : public SimHostFixture {
protected:
    SimMachinesFixture(const QByteArray &configuration, const QStringList &units, std::set<int> armed,
                       int dialogAnswer = platform::IDCANCEL, bool needsTestControls = true);
    ~SimMachinesFixture() override;

    void SetUp() override;

    // Reads the machines of the configuration, owned by m_messages, whose window passes their
    // triggers on.
    void readMachines();

    // Reads the machines, one for each unit of the device host, and opens each on it with its axis configuration, motor
    // configuration and speed sent; the machines in `armed` get their trigger input armed.
    void openMachines(const std::set<int> &armed);

    // Points machine `index` at the device host and opens it, reading its axis configuration
    // whether or not it opened, as the program's loading does; whether it opened.
    bool openMachine(int index);

    // Machine `index` as the simulated controller's machine.
    machine::CMachineNorq3 &machine(int index);

    // Closes every machine; closing one already closed does no harm.
    void closeMachines();

    // Builds a job tree from records (type, parameter string), as the document reader does,
    // downloads it to machine `index` and starts it under the job name `name`.
    void runJob(int index, std::initializer_list<std::pair<int, QString>> records,
                const QString &name = QStringLiteral("Bracket"));

    // Waits until the job of machine `index` has ended, then hands the window every message
    // the job posted before it ended.
    bool jobEnds(int index);

    platform::UiBridge m_bridge;
    FrameStandIn m_window;
    model::ProgramMessages m_messages{m_bridge, m_window};
    machine::CSetup m_setup{m_folder.filePath("KAVELMARK.INI")};
    bool m_openAtSetUp = true;

private:
    std::size_t m_units;
    std::set<int> m_armed;
};

} // namespace e2e
