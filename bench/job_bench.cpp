// A job that marks a VIN in text and in a 16x16 Data Matrix, cycling part after part on a
// machine driven through a real device host with a simulated controller: the time from the
// trigger input at the controller to the first motion record of the part arriving there. The
// path is the whole one: the controller's interrupt, the device host, the event thread's read
// of the inputs, the main window's trigger handling on the UI thread (the state read of every
// machine, then the trigger), the job thread waking (Ready and Complete off, the state read, the
// hot inputs), the Root, the Mark Text executor laying out the text and the stroke encoder's
// first block written to the device. Both ends are timed by the simulated unit itself, on the
// clock every process of the machine shares.
//
// Every device command on the path is followed by the 10 ms pause of the command routine. The
// controller may rely on those pauses, so they stay; beside the time the benchmark reports the
// commands the unit answered before the first record ("commands"), the time the machine's
// threads spent in their pauses along the path, measured as they slept ("pauses_ms"), and what
// is left once they are taken away ("beyond_pauses_ms", the median over the parts, and its
// 90th percentile), which is judged against "target_beyond_pauses_ms". The floor beside it,
// measured in the same run, is the round trip of one bare command through the device host
// ("round_trip_ms", the median of the state read less its pause): "beyond_round_trips_ms" is
// what is left of the median once every command of the path is given that round trip: the
// thread hand-overs between the trigger and the first record, the layout of the text and the
// first block's write. The second floor, also measured in the same run, is one hand-over
// between threads as the path meets it, to a thread asleep since a command pause, on the
// waker's CPU ("hand_over_ms"): "floor_ms" gives every command its round trip and each of the
// path's five hand-overs that hand-over, and "beyond_floor_ms" is what is left of the median.
// A hand-over to a thread that wakes on another, idle CPU costs more ("hand_over_other_cpu_ms"),
// and some of the path's do.

#include "machine/machine_download.h"
#include "machine/machine_norq3.h"
#include "machine/setup.h"
#include "model/kavel_doc.h"
#include "model/kavel_tree.h"
#include "model/node_types.h"
#include "model/program_messages.h"
#include "platform/event.h"
#include "platform/process_settings.h"
#include "platform/timer_slack.h"
#include "platform/user_dialogs.h"
#include "shell/frame_core.h"
#include "shell/frame_view.h"
#include "tests/e2e/device_host_process.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int kParts = 60;
// The pause after every device command.
constexpr std::chrono::milliseconds kCommandPause{10};
// How long a step of the cycle may take before the benchmark gives up.
constexpr std::chrono::seconds kPatience{30};

// The main window with nothing to show: the frame's logic runs as in the program, and an alert
// it raises is counted (the bench then gives up).
class QuietView : public shell::FrameView {
public:
    void ClearMachineMenu() override {}
    void AddMachineMenu(machine::CMachineBase &) override {}
    void SetPaneText(int, const QString &) override {}
    void SetFaultColour(shell::FaultColour) override {}
    void CheckMachineMenu(int, bool) override {}
    void ShowSay(const QString &) override {}
    void RepaintPreview() override {}
    void MoveHeadMarker(int, int, int, int) override {}
    void ZoomReset() override {}
    int RunAlert(const QString &, const QString &) override { return ++alerts, platform::IDABORT; }
    void EndAlert(int) override {}
    void ShowDiagnosticIo(std::uint32_t, std::uint32_t) override {}

    int alerts = 0;
};

// The main window's logic, which passes the trigger input on to the machines as the program
// does (the state check of every machine, then the trigger), noting what the job shows.
class TriggeringFrame : public shell::FrameCore {
public:
    using FrameCore::FrameCore;

    std::int64_t OnProgramMessage(const model::ProgramMessage &message) override
    {
        if (message.id == model::WM_MACHINE_STATUS && message.text == QLatin1String("Wait Trigger..."))
            ++waits;
        if (message.id == model::WM_IO_UPDATE)
            inputs = message.inputs;
        const std::int64_t result = FrameCore::OnProgramMessage(message);
        if (handled)
            handled();
        return result;
    }

    int waits = 0;
    std::uint32_t inputs = 0;
    // Called after each message, on the UI thread.
    std::function<void()> handled;
};

QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "bench_job";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Handles events, sleeping between them as the program's UI thread does, until a message to
// `window` leaves `done` holding; false when that took longer than kPatience.
template <typename Condition>
bool runEventsUntil(TriggeringFrame &window, Condition done)
{
    if (done())
        return true;
    QEventLoop loop;
    window.handled = [&] {
        if (done())
            loop.quit();
    };
    QTimer::singleShot(kPatience, &loop, &QEventLoop::quit);
    loop.exec();
    window.handled = nullptr;
    return done();
}

Clock::time_point timeOf(const std::string &nanoseconds)
{
    return Clock::time_point(std::chrono::nanoseconds(std::stoll(nanoseconds)));
}

// The pauses of the device commands, as they happen: every sleep of the process passes through
// here, and those of exactly the command pause are noted with their start and end. The pauses
// are real sleeps of the machine's threads, however long the system makes them last.
struct Pause {
    Clock::time_point start, end;
};
std::mutex g_pausesMutex;
std::vector<Pause> g_pauses;

// The time of `pauses` (overlaps counted once) that falls between `from` and `to`.
double pausedMsBetween(Clock::time_point from, Clock::time_point to)
{
    std::vector<Pause> within;
    {
        std::lock_guard lock(g_pausesMutex);
        for (const Pause &p : g_pauses)
            if (p.end > from && p.start < to)
                within.push_back({std::max(p.start, from), std::min(p.end, to)});
    }
    std::sort(within.begin(), within.end(), [](const Pause &a, const Pause &b) { return a.start < b.start; });
    Clock::duration total{};
    Clock::time_point reached = from;
    for (const Pause &p : within) {
        const Clock::time_point start = std::max(p.start, reached);
        if (p.end > start)
            total += p.end - start;
        reached = std::max(reached, p.end);
    }
    return Milliseconds(total).count();
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

// One part: the trigger input set (and held) at the unit, the time until its first motion
// record, the commands the unit answered in between and the time the machine paused after them.
// The UI thread handles events meanwhile, as the program's does; the unit is asked from a
// thread of its own, which wakes the UI thread when the record has come.
struct Part {
    double ms = 0;
    double pausedMs = 0;
    int commands = 0;
};

std::optional<Part> triggerOnePart(const e2e::DeviceHostProcess &host)
{
    if (host.control("clear-logs USB1") != "ok" || host.control("inputs USB1 0x1") != "ok")
        return std::nullopt;
    // The unit is asked once and answers when the record has come: nothing polls it meanwhile.
    QEventLoop loop;
    std::atomic<bool> seen{false};
    std::map<std::string, std::string> state;
    std::jthread watcher([&] {
        const std::string wait = "first-record USB1 " + std::to_string(std::chrono::milliseconds(kPatience).count());
        if (host.control(wait) == "ok") {
            state = host.state("USB1");
            seen = true;
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    watcher.join();
    if (!seen)
        return std::nullopt;
    Part part;
    const Clock::time_point set = timeOf(state["inputs-set-ns"]), first = timeOf(state["first-record-ns"]);
    part.ms = Milliseconds(first - set).count();
    part.pausedMs = pausedMsBetween(set, first);
    part.commands = std::stoi(state["requests-before-first-record"]);
    return part;
}

// The thread hand-overs on the path outside the commands' round trips: the unit's interrupt
// completing on the host's device thread, its event waking the machine's event thread, the
// trigger posted to the UI thread, the trigger releasing the job thread, and the first block's
// write waking the host.
constexpr int kHandOvers = 5;

// The CPUs of the process's affinity, in order.
std::vector<int> allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                cpus.push_back(cpu);
    return cpus;
}

// Keeps the calling thread on `cpu`.
void keepOn(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// One hand-over as the path meets it: a thread sets an event as its command pause ends, and
// another thread, asleep on the event since, wakes. `cpus` is empty (the system places both),
// or holds the CPUs of the waker and of the woken thread. On the path they are threads of
// different processes, or of one process that the system has spread, and the woken one may
// run on the waker's CPU or wake on another, idle one, which costs more. The median of kParts,
// in ms.
double coldHandOverMs(const std::vector<int> &cpus)
{
    const platform::Event wake(platform::Event::Reset::Auto), woken(platform::Event::Reset::Auto);
    std::atomic<Clock::rep> setAt{0};
    std::vector<double> times;
    std::jthread sleeper([&] {
        if (!cpus.empty())
            keepOn(cpus[1]);
        for (int i = 0; i < kParts; ++i) {
            if (!wake.wait(kPatience))
                return;
            times.push_back(Milliseconds(Clock::now() - Clock::time_point(Clock::duration(setAt.load()))).count());
            woken.set();
        }
    });
    std::jthread waker([&] {
        if (!cpus.empty())
            keepOn(cpus[0]);
        for (int i = 0; i < kParts; ++i) {
            std::this_thread::sleep_for(kCommandPause);
            setAt = Clock::now().time_since_epoch().count();
            wake.set();
            if (!woken.wait(kPatience))
                return;
        }
    });
    waker.join();
    sleeper.join();
    return percentile(times, 0.5);
}

void BM_TriggerToFirstMotionRecord(benchmark::State &state)
{
    // As the program does at start-up, before the machine's threads start.
    platform::SetTightTimerSlack();
    application();
    platform::SetWorkingDirectory(QStringLiteral(KAVEL_RUN_DIR));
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
    ini.write("[Machines]\nDefault=USB1\n[USB1]\nTrigger=0x101\nReady=0x001\nComplete=0x002\n");
    ini.close();
    platform::SetProductionLogPath(QString());

    QuietView view;
    model::CKavelDoc doc;
    TriggeringFrame window(view, doc, folder.filePath("KAVELMARK.INI"), QString());
    machine::CSetup &setup = window.Setup();
    setup.ReadMachines();
    auto &m = dynamic_cast<machine::CMachineNorq3 &>(*setup.Machines()[0]);
    m.SetDeviceDirectory(devices);
    if (!m.Open() || (setup.ReadAxisConfig(m), !m.SendMotorConfig()) || !m.SendSpeed()) {
        state.SkipWithError("the machine did not open");
        return;
    }

    model::CKavelTree tree;
    tree.AddNode(model::TreeItem(), model::NODE_ROOT, QStringLiteral("Root,S,,0,0.00"));
    tree.AddNode(model::TreeItem(), model::NODE_MARK_TEXT,
                 QStringLiteral("Simplex,1HGCM82633A004352,3,1,10,20,0,0,0,0,Left,F,,0"));
    tree.AddNode(model::TreeItem(), model::NODE_MARK_2D,
                 QStringLiteral("16x16,ASCII,1HGCM82633A004352,0.3,0,10,30,0,0,0,F,"));
    machine::MachineDownload download(m);
    model::RunJob(tree, download);
    m.StartJob();

    std::vector<double> totals, paused, beyond, commands;
    int waitsSeen = 0;
    bool held = false;
    for (auto _ : state) {
        // The job waits for its trigger. The input of the previous part is let go only now,
        // while the job waits, so that the read this brings is done before the next part is
        // timed.
        if (!runEventsUntil(window, [&] { return window.waits > waitsSeen; })) {
            state.SkipWithError("the job did not come back to its trigger");
            break;
        }
        waitsSeen = window.waits;
        if (held && (host.control("inputs USB1 0") != "ok"
                     || !runEventsUntil(window, [&] { return (window.inputs & 1) == 0; }))) {
            state.SkipWithError("the trigger input was not read when let go");
            break;
        }
        const std::optional<Part> part = triggerOnePart(host);
        if (!part) {
            state.SkipWithError("no motion record came");
            break;
        }
        held = true;
        state.SetIterationTime(part->ms / 1000.0);
        totals.push_back(part->ms);
        paused.push_back(part->pausedMs);
        commands.push_back(part->commands);
        beyond.push_back(part->ms - part->pausedMs);
    }
    // The floor in the same run: a bare command of the machine (the state read), less its
    // pause, is one round trip through the device host to the unit and back.
    std::vector<double> roundTrips;
    for (int i = 0; i < kParts; ++i) {
        std::uint16_t word = 0;
        const Clock::time_point start = Clock::now();
        m.GetState(&word);
        const Clock::time_point end = Clock::now();
        roundTrips.push_back(Milliseconds(end - start).count() - pausedMsBetween(start, end));
    }
    m.Abort();
    m.Close();
    if (view.alerts > 0)
        state.SkipWithError("the main window raised an alert");
    const double beyondMedian = percentile(beyond, 0.5);
    const double commandsMedian = percentile(commands, 0.5);
    const double roundTrip = percentile(roundTrips, 0.5);
    state.counters["median_ms"] = percentile(totals, 0.5);
    state.counters["commands"] = commandsMedian;
    state.counters["pauses_ms"] = percentile(paused, 0.5);
    state.counters["beyond_pauses_ms"] = beyondMedian;
    state.counters["beyond_pauses_p90_ms"] = percentile(beyond, 0.9);
    state.counters["target_beyond_pauses_ms"] = 1.0;
    state.counters["round_trip_ms"] = roundTrip;
    state.counters["beyond_round_trips_ms"] = beyondMedian - commandsMedian * roundTrip;
    const std::vector<int> cpus = allowedCpus();
    const double handOver = coldHandOverMs(cpus.empty() ? std::vector<int>{} : std::vector<int>{cpus[0], cpus[0]});
    const double floor = commandsMedian * roundTrip + kHandOvers * handOver;
    state.counters["hand_over_ms"] = handOver;
    if (cpus.size() >= 2)
        state.counters["hand_over_other_cpu_ms"] = coldHandOverMs({cpus[0], cpus[1]});
    state.counters["floor_ms"] = floor;
    state.counters["beyond_floor_ms"] = beyondMedian - floor;
}

BENCHMARK(BM_TriggerToFirstMotionRecord)->UseManualTime()->Iterations(kParts)->Unit(benchmark::kMillisecond);

} // namespace

// std::this_thread::sleep_for sleeps through nanosleep: the machine's command pauses are noted
// here before the sleep is passed on to the system.
extern "C" int nanosleep(const struct timespec *request, struct timespec *remaining)
{
    const Clock::time_point start = Clock::now();
    const int error = clock_nanosleep(CLOCK_REALTIME, 0, request, remaining);
    const bool commandPause = request->tv_sec == 0
                              && request->tv_nsec == std::chrono::nanoseconds(kCommandPause).count();
    if (commandPause && error == 0) {
        std::lock_guard lock(g_pausesMutex);
        g_pauses.push_back({start, Clock::now()});
    }
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}
