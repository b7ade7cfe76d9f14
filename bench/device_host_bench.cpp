// The device host through its real socket: a device control's round trip (client -> kavelusbd
// -> driver -> simulated controller -> back), the rate of motion records from the client into
// the simulated controller, and the daemon's resident memory with two simulated units. Each is
// printed beside the full-speed USB figure it stands for.

#include "machine/command_set.h"
#include "machine/motion_record.h"
#include "platform/device_channel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A full-speed control transfer takes about a millisecond; bulk moves at most 1.216 MB/s.
constexpr double kBusControlMicroseconds = 1000.0;
constexpr double kBusBulkMegabytesPerSecond = 1.216;

class Daemon {
public:
    Daemon()
    {
        char folder[] = "/tmp/kavel-bench-XXXXXX";
        m_folder = ::mkdtemp(folder);
        m_pid = ::fork();
        if (m_pid == 0) {
            const std::string dir = m_folder.string();
            ::execl(KAVELUSBD, KAVELUSBD, "--sim", "USB1,USB2", "--dir", dir.c_str(), "--foreground", nullptr);
            std::_Exit(127);
        }
        for (int i = 0; i < 1000 && !std::filesystem::exists(m_folder / "interfaces" / "KAVELUSB2"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    ~Daemon()
    {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::filesystem::path device(const char *name) const { return m_folder / name; }

    double residentMegabytes() const
    {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stod(line.substr(6)) / 1024.0;
        return 0;
    }

private:
    std::filesystem::path m_folder;
    pid_t m_pid = -1;
};

Daemon &TheDaemon()
{
    static Daemon daemon;
    return daemon;
}

// Opens a unit; a handle closed just before may still be closing in the daemon.
std::unique_ptr<platform::DeviceChannel> Open(const char *name)
{
    for (int i = 0; i < 500; ++i) {
        auto opened = platform::DeviceChannel::open(TheDaemon().device(name));
        if (opened.channel || opened.status != machine::STATUS_ACCESS_DENIED)
            return std::move(opened.channel);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

void BM_ResidentMemoryWithTwoUnits(benchmark::State &state)
{
    auto first = Open("KAVELUSB1");
    auto second = Open("KAVELUSB2");
    std::vector<std::uint8_t> word(machine::kStateWordSize);
    for (auto _ : state) {
        first->deviceIoControl(machine::ControlCode(machine::CMD_GET_STATE), {}, word, std::chrono::seconds(5));
        second->deviceIoControl(machine::ControlCode(machine::CMD_GET_STATE), {}, word, std::chrono::seconds(5));
    }
    state.counters["rss_MB"] = TheDaemon().residentMegabytes();
    state.counters["limit_MB"] = 8;
}
BENCHMARK(BM_ResidentMemoryWithTwoUnits)->Iterations(100);

void BM_ControlRoundTrip(benchmark::State &state)
{
    auto channel = Open("KAVELUSB1");
    if (!channel) {
        state.SkipWithError("no device host");
        return;
    }
    std::vector<std::uint8_t> word(machine::kStateWordSize);
    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const platform::IoStatus status = channel->deviceIoControl(machine::ControlCode(machine::CMD_GET_STATE), {},
                                                                    word, std::chrono::seconds(5));
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (!status.succeeded())
            state.SkipWithError("CMD_GET_STATE failed");
    }
    std::nth_element(micros.begin(), micros.begin() + std::ptrdiff_t(micros.size() / 2), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["bus_control_us"] = kBusControlMicroseconds;
}
BENCHMARK(BM_ControlRoundTrip)->MinTime(1.0)->UseRealTime();

void BM_BulkRecordsToController(benchmark::State &state)
{
    auto channel = Open("KAVELUSB1");
    if (!channel) {
        state.SkipWithError("no device host");
        return;
    }
    // Blocks as large as a frame carries, a few in flight, as the program keeps its writes going.
    constexpr std::size_t kRecordsPerBlock = 3600;
    std::vector<std::uint8_t> block;
    for (std::size_t i = 0; i < kRecordsPerBlock; ++i) {
        const auto record = machine::EncodeMotionRecord({machine::MOTION_MOVE, std::int32_t(i % 1000), 0, 0, 0});
        block.insert(block.end(), record.begin(), record.end());
    }
    constexpr int kInFlight = 4;
    std::vector<platform::Overlapped> writes;
    for (int i = 0; i < kInFlight; ++i)
        writes.emplace_back(platform::Event(platform::Event::Reset::Manual));
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (platform::Overlapped &write : writes)
            channel->write(block, write);
        for (platform::Overlapped &write : writes) {
            write.event().wait(std::chrono::seconds(30));
            if (!write.status().succeeded())
                state.SkipWithError("write failed");
            bytes += write.status().information;
        }
    }
    state.SetBytesProcessed(std::int64_t(bytes));
    state.counters["MB_per_s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsRate);
    state.counters["bus_MB_per_s"] = kBusBulkMegabytesPerSecond;
}
BENCHMARK(BM_BulkRecordsToController)->MinTime(2.0)->UseRealTime();

} // namespace
