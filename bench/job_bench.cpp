// A job waiting for its trigger on a machine driven through a real device host with a simulated
// controller: the time from the trigger pulse at the controller's input to the first motion
// record of the cycle arriving at the controller. The path is the whole one: the controller's
// interrupt, the device host, the event thread, the main window's trigger handling on the UI
// thread, the job thread waking and running the root block, and the records written back.
//
// Mark executors are not part of the machine yet, so the cycle's first motion is the homing
// move that closes the root block: the figure stands for the overhead of the path, not for a
// mark's encoding. Every controller command on the path (the event thread's input read, the
// job thread's Ready, hot-input, state and Complete commands, the homing's reads) is followed
// by the 10 ms pause of the command routine; "to_executing_ms" is the part of the time until
// the main window hears that the cycle runs.

#include "machine/machine_download.h"
#include "machine/machine_norq3.h"
#include "machine/setup.h"
#include "model/kavel_tree.h"
#include "model/node_types.h"
#include "model/program_messages.h"
#include "platform/ui_bridge.h"
#include "tests/e2e/device_host_process.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class TriggeringWindow : public model::ProgramWindow {
public:
    std::int64_t OnProgramMessage(const model::ProgramMessage &message) override
    {
        if (message.id == model::WM_TRIGGER && machine)
            machine->Trigger();
        if (message.id == model::WM_MACHINE_STATUS && message.text == QLatin1String("Wait Trigger..."))
            ++waits;
        if (message.id == model::WM_MACHINE_STATUS && message.text == QLatin1String("Executing..."))
            executing = Clock::now();
        return 0;
    }
    machine::CMachineBase *machine = nullptr;
    int waits = 0;
    Clock::time_point executing;
};

QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "bench_job";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

void processEventsFor(std::chrono::milliseconds time)
{
    const auto end = Clock::now() + time;
    while (Clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

void BM_TriggerToFirstMotionRecord(benchmark::State &state)
{
    application();
    QTemporaryDir folder;
    const std::filesystem::path devices = folder.filePath("kavelusb").toStdString();
    std::filesystem::create_directory(devices);
    e2e::DeviceHostProcess host(devices, {QStringLiteral("USB1")});
    if (!host.started() || !host.hasTestControls()) {
        state.SkipWithError("the device host did not start with test controls");
        return;
    }
    host.control("motion-time USB1 off");
    QFile ini(folder.filePath("KAVELMARK.INI"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Machines]\nDefault=USB1\n[USB1]\nTrigger=0x101\nReady=0x001\n");
    ini.close();

    platform::UiBridge bridge;
    TriggeringWindow window;
    model::ProgramMessages messages(bridge, window);
    machine::CSetup setup(folder.filePath("KAVELMARK.INI"));
    setup.SetOwner(&messages);
    setup.ReadMachines();
    auto &m = dynamic_cast<machine::CMachineNorq3 &>(*setup.Machines()[0]);
    m.SetDeviceDirectory(devices);
    if (!m.Open() || (setup.ReadAxisConfig(m), !m.SendMotorConfig()) || !m.SendSpeed()) {
        state.SkipWithError("the machine did not open");
        return;
    }
    window.machine = &m;

    model::CKavelTree tree;
    tree.AddNode(model::TreeItem(), model::NODE_ROOT, QStringLiteral("Root,S,,0,0.00"));
    machine::MachineDownload download(m);
    model::RunJob(tree, download);
    m.StartJob();

    std::vector<double> times;
    std::vector<double> toExecuting;
    for (auto _ : state) {
        const int waits = window.waits;
        while (window.waits == waits)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // The job arms the trigger input just after it shows that it waits.
        processEventsFor(std::chrono::milliseconds(20));
        host.control("inputs USB1 0");
        const long long before = host.stateValue("USB1", "received");
        const auto start = Clock::now();
        host.control("trigger USB1 0x1");
        while (host.stateValue("USB1", "received") == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 0);
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        state.SetIterationTime(elapsed.count());
        times.push_back(elapsed.count() * 1000.0);
        processEventsFor(std::chrono::milliseconds(5));
        toExecuting.push_back(std::chrono::duration<double, std::milli>(window.executing - start).count());
    }
    m.Abort();
    m.Close();
    auto median = [](std::vector<double> &values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["median_ms"] = median(times);
    state.counters["to_executing_ms"] = median(toExecuting);
    state.counters["target_ms"] = 2.0;
}

BENCHMARK(BM_TriggerToFirstMotionRecord)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace
