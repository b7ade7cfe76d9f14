// kavel-sim [--dir DEVICE_DIR | --socket PATH] COMMAND UNIT [ARGUMENTS...]
// Drives the simulated units of a running `kavelusbd --sim` through its test-control socket:
// presses the trigger, sets inputs, reads outputs and state, injects faults, unplugs and re-plugs
// units, paces records and draws a unit's plot. Prints the device host's answer; exits 0 when
// the command was carried out, 1 when it was refused or the device host could not be reached,
// 2 on a usage error.
#include "machine/device_channel_frames.h"
#include "sim/test_control_client.h"
#include "sim/test_control_server.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kUsage =
    "usage: kavel-sim [--dir DEVICE_DIR | --socket PATH] COMMAND UNIT [ARGUMENTS...]\n"
    "commands:\n"
    "  trigger UNIT MASK [low]            pulse inputs until the program has read them\n"
    "  inputs UNIT VALUE                  set the 24 inputs\n"
    "  motor UNIT STATE                   set the motor state (0-7) and raise a motor event\n"
    "  state UNIT                         inputs, outputs, state word, position, counters,\n"
    "                                     the first motion record since clear-logs\n"
    "  pace UNIT stop|go|COUNT            hold motion records, let them run, or let COUNT by\n"
    "  motion-time UNIT on|off            records take the time of their moves\n"
    "  idle UNIT                          wait until the unit has nothing left to do\n"
    "  plot UNIT FILE.svg                 draw what the unit marked\n"
    "  clear-logs UNIT                    forget received records, requests and the plot\n"
    "  first-record UNIT MS               wait up to MS for the first motion record since\n"
    "                                     clear-logs\n"
    "  unplug UNIT | replug UNIT          surprise removal and plugging in again\n"
    "  fault UNIT bulk COUNT STATUS | bulk-after BYTES STATUS | hold COUNT |\n"
    "             interrupt COUNT STATUS | vendor STATUS once|always [REQUEST] |\n"
    "             standard STATUS once|always [REQUEST] | hang COUNT | slow MS | release |\n"
    "             port-disabled | port-reset COUNT STATUS | pause-notify on|off | clear\n"
    "  STATUS is stall, timeout or not-responding.\n"
    "The device folder defaults to $XDG_RUNTIME_DIR/kavelusb (or /run/kavelusb).\n"
    "kavel-sim --help prints this usage, kavel-sim --version the version.\n";

int Usage(std::string_view problem)
{
    std::cerr << "kavel-sim: " << problem << '\n' << kUsage;
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::filesystem::path socket = machine::channel::DefaultDeviceDirectory() / sim::kTestControlSocketName;
    std::size_t at = 0;
    if (at < args.size() && (args[at] == "--help" || args[at] == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    if (at < args.size() && args[at] == "--version") {
        std::cout << "kavel-sim " KAVEL_VERSION "\n";
        return 0;
    }
    if (at + 1 < args.size() && args[at] == "--dir") {
        socket = std::filesystem::path(args[at + 1]) / sim::kTestControlSocketName;
        at += 2;
    } else if (at + 1 < args.size() && args[at] == "--socket") {
        socket = args[at + 1];
        at += 2;
    }
    if (args.size() - at < 2)
        return Usage("a command and a unit are needed");
    // The device host writes the plot: give it a path that does not depend on its folder.
    if (args[at] == "plot" && args.size() - at == 3)
        args[at + 2] = std::filesystem::absolute(args[at + 2]).string();
    std::string line;
    for (std::size_t i = at; i < args.size(); ++i) {
        if (i > at)
            line += ' ';
        line += args[i];
    }
    std::string error;
    const auto answer = sim::SendTestControl(socket, line, &error);
    if (!answer) {
        std::cerr << "kavel-sim: " << error << '\n';
        return 1;
    }
    const bool ok = answer->starts_with("ok");
    (ok ? std::cout : std::cerr) << *answer << '\n';
    return ok ? 0 : 1;
}
