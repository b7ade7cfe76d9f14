/*
 * Turns the arguments after the program name into a CommandLine and works out where the log file
 * goes. ParseCommandLine walks the arguments once, left to right. An option that takes a value
 * consumes the next argument through one shared helper, so a value is never read as an option. The
 * first bad argument stops the parse with a message. A later --dir or --debug-level replaces an
 * earlier one, while each --sim adds to the list. The device folder is filled in after the loop,
 * and only when no --dir gave one.
 */
#include "driver/host/options.h"

#include "driver/host/device_host.h"
#include "machine/device_channel_frames.h"

#include <charconv>
#include <cstdlib>
#include <unistd.h>

namespace devhost {

const char *const kUsage =
    "Usage: kavelusbd [--sim USB1[,USB2...]] [--dir FOLDER] [--debug-level N] [--trace] [--foreground]\n"
    "  --sim NAMES       serve simulated controllers with these names instead of real ones\n"
    "  --dir FOLDER      the device folder (default $XDG_RUNTIME_DIR/kavelusb, or /run/kavelusb),\n"
    "                    which one device host at a time serves\n"
    "  --debug-level N   0 (default) writes no log file; otherwise the driver's traces go to it\n"
    "  --trace           the driver's traces also go to standard error\n"
    "  --foreground      stay in the foreground\n"
    "  --help            print this usage and end\n"
    "  --version         print the version and end\n";

bool ParseCommandLine(const std::vector<std::string> &arguments, CommandLine *line, std::string *error)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        // Returns the next argument and moves `i` past it, so the loop never sees the value as an
        // option. For a lone trailing option such as {"--dir"}, i + 1 is 1, which is not below the
        // size 1, so the error names the option.
        const auto value = [&]() -> const std::string * {
            if (i + 1 >= arguments.size()) {
                *error = argument + " needs a value";
                return nullptr;
            }
            return &arguments[++i];
        };
        if (argument == "--sim") {
            const std::string *names = value();
            if (!names)
                return false;
            std::size_t start = 0;
            // Splits on commas. For "USB1,USB2" the first comma is at 4, which gives "USB1". The
            // search from 5 finds no comma, and substr with npos takes the rest, "USB2". An empty
            // piece, as after a trailing comma, goes to UnitOf like any other.
            for (;;) {
                const std::size_t comma = names->find(',', start);
                const std::string name = names->substr(start, comma == std::string::npos ? comma : comma - start);
                if (!DeviceHost::UnitOf(name)) {
                    *error = "not a unit name (USB1, USB2, ...): \"" + name + "\"";
                    return false;
                }
                // The list also holds the names from earlier --sim options, so a name repeated
                // across two of them is refused too.
                for (const std::string &known : line->simulated)
                    if (known == name) {
                        *error = "unit named twice: " + name;
                        return false;
                    }
                line->simulated.push_back(name);
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        } else if (argument == "--dir") {
            const std::string *folder = value();
            if (!folder)
                return false;
            if (folder->empty()) {
                *error = "--dir needs a folder";
                return false;
            }
            line->deviceDirectory = *folder;
        } else if (argument == "--debug-level") {
            const std::string *level = value();
            if (!level)
                return false;
            // The whole value must be digits that fit in 32 bits. "3x" stops early at the x and is
            // refused by the end check, while "-1" and "4294967296" already fail in from_chars.
            const auto [end, failure] = std::from_chars(level->data(), level->data() + level->size(), line->debugLevel);
            if (failure != std::errc() || end != level->data() + level->size()) {
                *error = "--debug-level needs a number: \"" + *level + "\"";
                return false;
            }
        } else if (argument == "--foreground") {
            line->foreground = true;
        } else if (argument == "--trace") {
            line->trace = true;
        } else if (argument == "--help" || argument == "-h") {
            line->help = true;
        } else if (argument == "--version") {
            line->version = true;
        } else {
            *error = "unknown argument: " + argument;
            return false;
        }
    }
    // Filled after the loop, so a --dir anywhere on the line wins. An effective user id of 0 gets
    // the fixed system folder.
    if (line->deviceDirectory.empty())
        line->deviceDirectory = ::geteuid() == 0 ? std::filesystem::path("/run/kavelusb")
                                                 : machine::channel::DefaultDeviceDirectory();
    return true;
}

std::filesystem::path LogFilePath()
{
    // An empty variable counts as unset. With neither XDG_STATE_HOME nor HOME set, the log goes to
    // /tmp/.local/state/kavelusb/kavelusb.log.
    if (::geteuid() == 0)
        return "/var/log/kavelusb.log";
    const char *state = std::getenv("XDG_STATE_HOME");
    if (state && *state)
        return std::filesystem::path(state) / "kavelusb" / "kavelusb.log";
    const char *home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "state" / "kavelusb" / "kavelusb.log";
}

} // namespace devhost
