// The device host through its real socket, started as a real process with simulated units:
// - a device control's round trip (client -> kavelusbd -> driver -> simulated controller ->
//   back), beside the floor of the same two processes: an empty message, which the host's front
//   end answers itself, over the same connection, measured in the same run, turn about;
// - the same round trip with the commands spaced as the machine sends them (10 ms apart, so
//   that every thread on the way has gone to sleep), from a bare socket and through the
//   program's device channel, beside the floor of a bare SOCK_SEQPACKET ping-pong with a
//   process that only echoes, spaced alike, turn about in the same run;
// - a control on one unit while the client of another unit reads none of its replies;
// - the rate of motion records from the client into the simulated controller, with the host's
//   standard error going to a pipe that is read slowly (a busy journal);
// - the host's resident memory with two units, and over a million requests.
// Each is printed beside the figure it is judged against.

#include "machine/command_set.h"
#include "machine/device_channel_frames.h"
#include "machine/motion_record.h"
#include "platform/device_channel.h"
#include "sim/test_control_client.h"
#include "sim/test_control_server.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace channel = machine::channel;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// A full-speed control transfer takes about a millisecond; bulk moves at most 1.216 MB/s.
constexpr double kBusControlMicroseconds = 1000.0;
constexpr double kBusBulkMegabytesPerSecond = 1.216;

class Daemon {
public:
    // `slowStandardError`: the host's standard error goes to a pipe that a thread of the
    // benchmark reads a little at a time with pauses, as a busy journal would.
    explicit Daemon(bool slowStandardError = false)
    {
        char folder[] = "/tmp/kavel-bench-XXXXXX";
        m_folder = ::mkdtemp(folder);
        int pipeEnds[2] = {-1, -1};
        if (slowStandardError && ::pipe2(pipeEnds, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            if (slowStandardError)
                ::dup2(pipeEnds[1], STDERR_FILENO);
            const std::string dir = m_folder.string();
            ::execl(KAVELUSBD, KAVELUSBD, "--sim", "USB1,USB2", "--dir", dir.c_str(), "--foreground", nullptr);
            std::_Exit(127);
        }
        if (slowStandardError) {
            ::close(pipeEnds[1]);
            m_errors = pipeEnds[0];
            m_reader = std::thread([fd = m_errors] {
                char buffer[256];
                while (::read(fd, buffer, sizeof buffer) > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
        }
        for (int i = 0; i < 1000 && !std::filesystem::exists(m_folder / "interfaces" / "KAVELUSB2"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    ~Daemon()
    {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        if (m_reader.joinable()) {
            m_reader.join();
            ::close(m_errors);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::filesystem::path device(const char *name) const { return m_folder / name; }

    std::string control(const std::string &line) const
    {
        std::string error;
        return sim::SendTestControl(m_folder / sim::kTestControlSocketName, line, &error).value_or("error " + error);
    }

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
    int m_errors = -1;
    std::thread m_reader;
};

Daemon &TheDaemon()
{
    static Daemon daemon;
    return daemon;
}

// Opens a unit; a handle closed just before may still be closing in the daemon.
std::unique_ptr<platform::DeviceChannel> Open(const Daemon &daemon, const char *name)
{
    for (int i = 0; i < 500; ++i) {
        auto opened = platform::DeviceChannel::open(daemon.device(name));
        if (opened.channel || opened.status != machine::STATUS_ACCESS_DENIED)
            return std::move(opened.channel);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

// A connection of the benchmark's own that sends frames and waits for each reply in a blocking
// receive, the same way for every kind of request.
class Connection {
public:
    explicit Connection(const std::filesystem::path &path)
    {
        for (int i = 0; i < 500 && !open(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Connection() { ::close(m_fd); }

    bool opened() const { return m_fd >= 0; }
    bool send(const Bytes &frame) const
    {
        return ::send(m_fd, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
    }
    // The status of the next reply, or nothing when the connection ended.
    std::optional<machine::NtStatus> receive()
    {
        const ssize_t n = ::recv(m_fd, m_buffer.data(), m_buffer.size(), 0);
        if (n < ssize_t(channel::kHeaderSize))
            return std::nullopt;
        return channel::DecodeReply(std::span(m_buffer).first(std::size_t(n))).frame.status;
    }

private:
    bool open(const std::filesystem::path &path)
    {
        ::close(m_fd);
        m_fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            const auto created = receive();
            if (created && machine::NT_SUCCESS(*created))
                return true;
        }
        ::close(m_fd);
        m_fd = -1;
        return false;
    }

    int m_fd = -1;
    Bytes m_buffer = Bytes(channel::kMaxFrameSize);
};

Bytes ControlFrame(std::uint32_t id, std::uint32_t command, const Bytes &input, std::uint32_t outputLength)
{
    channel::Request request;
    request.kind = channel::FrameKind::DeviceControl;
    request.id = id;
    request.code = machine::ControlCode(command);
    request.outputLength = outputLength;
    request.input = input;
    return channel::EncodeRequest(request);
}

Bytes WriteFrame(std::uint32_t id, const Bytes &records)
{
    channel::Request request;
    request.kind = channel::FrameKind::Write;
    request.id = id;
    request.input = records;
    return channel::EncodeRequest(request);
}

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    const auto at = values.begin() + std::ptrdiff_t(double(values.size() - 1) * fraction);
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

void BM_ResidentMemoryWithTwoUnits(benchmark::State &state)
{
    auto first = Open(TheDaemon(), "KAVELUSB1");
    auto second = Open(TheDaemon(), "KAVELUSB2");
    std::vector<std::uint8_t> word(machine::kStateWordSize);
    for (auto _ : state) {
        first->deviceIoControl(machine::ControlCode(machine::CMD_GET_STATE), {}, word, std::chrono::seconds(5));
        second->deviceIoControl(machine::ControlCode(machine::CMD_GET_STATE), {}, word, std::chrono::seconds(5));
    }
    state.counters["rss_MB"] = TheDaemon().residentMegabytes();
    state.counters["limit_MB"] = 8;
}
BENCHMARK(BM_ResidentMemoryWithTwoUnits)->Iterations(100);

// Turn about, an empty message (the floor: the front end answers it with an error) and a
// CMD_GET_STATE that goes down to the controller, over one connection.
void BM_ControlRoundTrip(benchmark::State &state)
{
    Connection connection(TheDaemon().device("KAVELUSB1"));
    if (!connection.opened()) {
        state.SkipWithError("no device host");
        return;
    }
    const Bytes control = ControlFrame(1, machine::CMD_GET_STATE, {}, machine::kStateWordSize);
    const Bytes empty;
    std::vector<double> controls;
    std::vector<double> floor;
    const auto roundTrip = [&](const Bytes &frame, std::vector<double> &times) {
        const auto start = Clock::now();
        const bool answered = connection.send(frame) && connection.receive();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        return answered;
    };
    for (auto _ : state) {
        if (!roundTrip(empty, floor) || !roundTrip(control, controls)) {
            state.SkipWithError("the device host did not answer");
            return;
        }
    }
    const double median = Percentile(controls, 0.5);
    const double p99 = Percentile(controls, 0.99);
    const double floorMedian = Percentile(floor, 0.5);
    const double floorP99 = Percentile(floor, 0.99);
    state.counters["median_us"] = median;
    state.counters["p99_us"] = p99;
    state.counters["floor_median_us"] = floorMedian;
    state.counters["floor_p99_us"] = floorP99;
    state.counters["median_x_floor"] = median / floorMedian;
    state.counters["p99_x_floor_median"] = p99 / floorMedian;
    state.counters["p99_x_floor_p99"] = p99 / floorP99;
    state.counters["goal_median_x"] = 2;
    state.counters["goal_p99_x"] = 10;
    state.counters["bus_control_us"] = kBusControlMicroseconds;
}
BENCHMARK(BM_ControlRoundTrip)->MinTime(1.0)->UseRealTime();

// A process that sends back every message it receives, until its end of the pair closes.
class EchoPeer {
public:
    EchoPeer()
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ends[0]);
            std::uint8_t buffer[512];
            for (;;) {
                const ssize_t n = ::recv(ends[1], buffer, sizeof buffer, 0);
                if (n <= 0 || ::send(ends[1], buffer, std::size_t(n), MSG_NOSIGNAL) != n)
                    std::_Exit(0);
            }
        }
        ::close(ends[1]);
        m_fd = ends[0];
    }
    ~EchoPeer()
    {
        ::close(m_fd);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    bool started() const { return m_pid > 0 && m_fd >= 0; }
    bool pingPong(const Bytes &message)
    {
        std::uint8_t buffer[512];
        return ::send(m_fd, message.data(), message.size(), MSG_NOSIGNAL) == ssize_t(message.size())
               && ::recv(m_fd, buffer, sizeof buffer, 0) == ssize_t(message.size());
    }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
};

// Turn about, each 10 ms after the one before, as the machine sends its commands: a bare
// ping-pong with the echoing process (the floor), a CMD_GET_STATE from a bare socket to USB1,
// and one through the device channel to USB2. Medians and 99th percentiles of each, and each
// control's against the floor's.
void BM_ColdControlRoundTrip(benchmark::State &state)
{
    EchoPeer echo;
    Connection bare(TheDaemon().device("KAVELUSB1"));
    auto channel = Open(TheDaemon(), "KAVELUSB2");
    if (!echo.started() || !bare.opened() || !channel) {
        state.SkipWithError("no device host or echoing process");
        return;
    }
    const Bytes control = ControlFrame(1, machine::CMD_GET_STATE, {}, machine::kStateWordSize);
    std::vector<std::uint8_t> word(machine::kStateWordSize);
    std::vector<double> floor, bareControls, channelControls;
    const auto timed = [](std::vector<double> &times, auto &&roundTrip) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto start = Clock::now();
        const bool answered = roundTrip();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        return answered;
    };
    for (auto _ : state) {
        const bool answered = timed(floor, [&] { return echo.pingPong(control); })
                              && timed(bareControls, [&] { return bare.send(control) && bare.receive(); })
                              && timed(channelControls, [&] {
                                     return channel
                                         ->deviceIoControl(machine::ControlCode(machine::CMD_GET_STATE), {}, word,
                                                           std::chrono::seconds(10))
                                         .succeeded();
                                 });
        if (!answered) {
            state.SkipWithError("a round trip failed");
            return;
        }
    }
    const double floorMedian = Percentile(floor, 0.5);
    const double floorP99 = Percentile(floor, 0.99);
    state.counters["floor_median_us"] = floorMedian;
    state.counters["floor_p99_us"] = floorP99;
    const auto report = [&](const char *name, const std::vector<double> &times) {
        const std::string prefix(name);
        const double median = Percentile(times, 0.5);
        const double p99 = Percentile(times, 0.99);
        state.counters[prefix + "_median_us"] = median;
        state.counters[prefix + "_p99_us"] = p99;
        state.counters[prefix + "_median_x_floor"] = median / floorMedian;
        state.counters[prefix + "_p99_x_floor_p99"] = p99 / floorP99;
        state.counters[prefix + "_p99_x_floor_median"] = p99 / floorMedian;
    };
    report("bare", bareControls);
    report("channel", channelControls);
    state.counters["goal_median_x"] = 2;
    state.counters["goal_p99_x"] = 10;
}
BENCHMARK(BM_ColdControlRoundTrip)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

// A CMD_GET_STATE on USB2 while the client of USB1 sends requests and reads none of the replies,
// until its socket is full and the host holds as many of them as it will.
void BM_ControlBesideAClientThatDoesNotRead(benchmark::State &state)
{
    Daemon daemon;
    Connection stalled(daemon.device("KAVELUSB1"));
    auto other = Open(daemon, "KAVELUSB2");
    if (!stalled.opened() || !other) {
        state.SkipWithError("no device host");
        return;
    }
    const auto replies = [&](const char *field) {
        const std::string value = sim::AnswerField(daemon.control("replies USB1"), field);
        return value.empty() ? 0ull : std::stoull(value);
    };
    const Bytes unknownKind = {9, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::uint64_t limit = replies("limit");
    std::uint64_t made = replies("made");
    for (int i = 0; i < 100'000 && replies("waiting") < limit; ++i) {
        stalled.send(unknownKind);
        ++made;
        while (replies("made") < made)
            std::this_thread::yield();
    }
    if (replies("waiting") < limit) {
        state.SkipWithError("the host never held the stalled client's replies");
        return;
    }
    std::vector<std::uint8_t> word(machine::kStateWordSize);
    std::vector<double> millis;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto status = other->deviceIoControl(machine::ControlCode(machine::CMD_GET_STATE), {}, word,
                                                   std::chrono::seconds(10));
        millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!status.succeeded())
            state.SkipWithError("CMD_GET_STATE failed");
    }
    state.counters["median_ms"] = Percentile(millis, 0.5);
    state.counters["max_ms"] = *std::max_element(millis.begin(), millis.end());
    state.counters["still_waiting"] = double(replies("waiting"));
    state.counters["goal_ms"] = 50;
}
BENCHMARK(BM_ControlBesideAClientThatDoesNotRead)->MinTime(0.5)->UseRealTime();

// Writes of 3600 records, four in flight, to USB1 of `daemon`.
void WriteRecords(benchmark::State &state, const Daemon &daemon)
{
    auto channel = Open(daemon, "KAVELUSB1");
    if (!channel) {
        state.SkipWithError("no device host");
        return;
    }
    // Blocks as large as a frame carries, a few in flight, as the program keeps its writes going.
    constexpr std::size_t kRecordsPerBlock = 3600;
    Bytes block;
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

void BM_BulkRecordsToController(benchmark::State &state)
{
    WriteRecords(state, TheDaemon());
}
BENCHMARK(BM_BulkRecordsToController)->MinTime(2.0)->UseRealTime();

void BM_BulkRecordsWithSlowStandardError(benchmark::State &state)
{
    const Daemon daemon(true);
    WriteRecords(state, daemon);
}
BENCHMARK(BM_BulkRecordsWithSlowStandardError)->MinTime(2.0)->UseRealTime();

// A million requests on one unit, a few in flight at a time: status reads, outputs (with their
// data) and writes of marking records, after as many again as fill every log of the simulated
// controller. The host's resident memory is taken after the warm-up and at the end.
void BM_ResidentMemoryOverAMillionRequests(benchmark::State &state)
{
    constexpr int kWarmUp = 300'000;
    constexpr int kMeasured = 1'000'000;
    constexpr int kInFlight = 8;
    Daemon daemon;
    Connection connection(daemon.device("KAVELUSB1"));
    if (!connection.opened()) {
        state.SkipWithError("no device host");
        return;
    }
    Bytes records;
    for (int i = 0; i < 10; ++i) {
        const auto record = machine::EncodeMotionRecord(
            {std::uint16_t(i == 0 ? (machine::MOTION_MARK | machine::MOTION_LOWER) : machine::MOTION_MARK), i * 7,
             i % 3, 0, 0});
        records.insert(records.end(), record.begin(), record.end());
    }
    std::uint32_t id = 0;
    const auto frame = [&] {
        ++id;
        switch (id % 3) {
        case 0:
            return ControlFrame(id, machine::CMD_GET_STATE, {}, machine::kStateWordSize);
        case 1:
            return ControlFrame(id, machine::CMD_OUTPUT, Bytes(machine::OutputRecord::kSize, std::uint8_t(id)), 0);
        default:
            return WriteFrame(id, records);
        }
    };
    const auto run = [&](int requests) {
        for (int done = 0; done < requests; done += kInFlight) {
            for (int i = 0; i < kInFlight; ++i)
                connection.send(frame());
            for (int i = 0; i < kInFlight; ++i)
                if (!connection.receive())
                    return false;
        }
        return true;
    };
    for (auto _ : state) {
        if (!run(kWarmUp)) {
            state.SkipWithError("the device host did not answer");
            return;
        }
        const double before = daemon.residentMegabytes();
        const auto start = Clock::now();
        if (!run(kMeasured)) {
            state.SkipWithError("the device host did not answer");
            return;
        }
        state.counters["requests_per_s"] =
            kMeasured / std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["rss_before_MB"] = before;
        state.counters["rss_after_MB"] = daemon.residentMegabytes();
        state.counters["rss_growth_MB"] = daemon.residentMegabytes() - before;
    }
    state.counters["limit_growth_MB"] = 2;
}
BENCHMARK(BM_ResidentMemoryOverAMillionRequests)->Iterations(1)->UseRealTime();

} // namespace
