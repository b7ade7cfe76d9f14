#pragma once

// The command line of kavelusbd.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace devhost {

struct CommandLine {
    std::vector<std::string> simulated; // --sim USB1,USB2
    std::filesystem::path deviceDirectory;
    std::uint32_t debugLevel = 0;
    bool foreground = false;
    bool help = false;
    bool version = false;
};

// Parses the arguments after the program name; false with `error` set for a bad one. The
// device folder defaults to $XDG_RUNTIME_DIR/kavelusb, or /run/kavelusb for the service.
bool ParseCommandLine(const std::vector<std::string> &arguments, CommandLine *line, std::string *error);

// Where the log file goes: $XDG_STATE_HOME/kavelusb (or ~/.local/state/kavelusb) for a user,
// /var/log for root.
std::filesystem::path LogFilePath();

extern const char *const kUsage;

} // namespace devhost
