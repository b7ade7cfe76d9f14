// kavelusbd: the device host of the KavelUSB driver.

#include "driver/host/background.h"
#include "driver/host/device_folder.h"
#include "driver/host/device_host.h"
#include "driver/host/options.h"
#include "driver/host/sleep_watch.h"
#include "sim/test_control_server.h"

#include <csignal>
#include <memory>
#include <optional>
#include <system_error>
#include <cstdio>
#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

int g_stopFd = -1;

void OnStopSignal(int)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_stopFd, &one, sizeof one);
}

// Serves as the command line says until a stop signal: the exit code. Throws std::system_error
// when the system refuses a thread that the host starts with.
int Serve(const devhost::CommandLine &line)
{
    using namespace devhost;
    std::string error;
    // SIGTERM and SIGINT, on whichever thread they land (libraries start threads of their own),
    // only wake the thread that stops the host.
    g_stopFd = ::eventfd(0, EFD_CLOEXEC);
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGTERM, &stop, nullptr);
    ::sigaction(SIGINT, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // Held until the host ends: no second host serves from the same folder meanwhile.
    const std::optional<DeviceFolder> folder = DeviceFolder::Prepare(line.deviceDirectory, &error);
    if (!folder) {
        std::fprintf(stderr, "kavelusbd: %s\n", error.c_str());
        return 1;
    }

    if (!line.foreground && !GoToBackground(&error)) {
        std::fprintf(stderr, "kavelusbd: cannot go to the background: %s\n", error.c_str());
        return 1;
    }

    HostOptions options;
    options.deviceDirectory = line.deviceDirectory;
    options.debugLevel = line.debugLevel;
    options.trace = line.trace;
    if (line.debugLevel) {
        const std::filesystem::path log = LogFilePath();
        std::error_code made;
        std::filesystem::create_directories(log.parent_path(), made);
        options.logPath = log;
    }
    // The units' sockets belong to the host's own group: as the system service, the group of
    // the operators that its unit names.
    options.group = ::getegid();

    DeviceHost host(options, &error);
    if (!host.loaded()) {
        std::fprintf(stderr, "kavelusbd: %s\n", error.c_str());
        return 1;
    }
    for (const std::string &name : line.simulated)
        if (!host.plugSimulated(name))
            std::fprintf(stderr, "kavelusbd: the simulated controller %s did not start\n", name.c_str());
    if (line.simulated.empty())
        std::fprintf(stderr, "kavelusbd: %s\n", host.startRealControllers().c_str());
    // Simulated units can be driven from outside through the owner-only test-control socket.
    std::unique_ptr<sim::TestControlServer> control;
    if (!line.simulated.empty()) {
        try {
            control = std::make_unique<sim::TestControlServer>(
                host, line.deviceDirectory / std::string(sim::kTestControlSocketName));
        } catch (const std::system_error &failure) {
            // A refused thread ends the host as it does elsewhere; the socket's own calls never
            // fail so.
            if (failure.code() == std::errc::resource_unavailable_try_again)
                throw;
            std::fprintf(stderr, "kavelusbd: no test-control socket: %s\n", failure.what());
            return 1;
        }
    }
    // The units follow the system to sleep and back.
    SleepWatch sleep([&host] { host.prepareForSleep(); }, [&host] { host.resumeFromSleep(); });
    if (!sleep.start(&error))
        std::fprintf(stderr, "kavelusbd: sleep and resume are not followed: %s\n", error.c_str());
    // Started before the host says it serves: it is the last thread the host starts with.
    std::thread signals([&] {
        std::uint64_t count = 0;
        while (::read(g_stopFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
        host.stop();
    });
    std::fprintf(stderr, "kavelusbd: serving %s\n", line.deviceDirectory.c_str());
    TellServing();
    host.run();
    // run() also ends on its own only through stop(), so the signal thread has returned.
    signals.join();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    devhost::CommandLine line;
    std::string error;
    if (!devhost::ParseCommandLine({argv + 1, argv + argc}, &line, &error)) {
        std::fprintf(stderr, "kavelusbd: %s\n%s", error.c_str(), devhost::kUsage);
        return 2;
    }
    if (line.help) {
        std::fputs(devhost::kUsage, stdout);
        return 0;
    }
    if (line.version) {
        std::fputs("kavelusbd " KAVEL_VERSION "\n", stdout);
        return 0;
    }
    try {
        return Serve(line);
    } catch (const std::system_error &failure) {
        // The threads the host starts with; those it starts later come from pools that do
        // without a thread the system refuses.
        std::fprintf(stderr, "kavelusbd: the system refused a thread: %s\n", failure.what());
        return 1;
    }
}
