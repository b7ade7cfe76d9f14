#pragma once

// The driver's trace lines. The debugger output stands for what only an attached debugger
// would see: it goes to standard error of the device host, and only when asked for
// (DebuggerOutput, the host's --trace), so a busy host neither floods its journal nor waits
// for a slow standard error. With DebugLevel not 0 every line also goes, time-stamped, to the
// log file, which the first line after loading replaces and later lines are appended to. Lines
// traced at DISPATCH_LEVEL reach the file through a work item, and only when a device is given.
// With neither asked for, a line is not even formatted.
//
// KTrace lines go wherever tracing was asked for; KDebug lines are written only with DebugLevel.

#include <cstdint>
#include <string>

namespace kwdm {
struct DEVICE_OBJECT;
}

namespace kavelusb {

struct DEVICE_EXTENSION;

extern std::uint32_t DebugLevel;
// Whether trace lines go to the debugger output (set at DriverEntry).
extern bool DebuggerOutput;

// Where the log file goes (set before DriverEntry; empty: no file).
void SetLogPath(const std::string &path);

void LogMessage(DEVICE_EXTENSION *pdx, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The debugger output alone, when it was asked for.
void DbgPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Appends one line to the log file (PASSIVE_LEVEL).
void WriteLogLine(const std::string &line);
// A whole line: "%04u.%03u  " of the system time (100 ns units) and the message, at most 256
// characters with the message cut to 245.
std::string FormatLogLine(std::int64_t systemTime, const char *message);

// Forgets that the file was written, as a fresh load of the driver does.
void ResetLogForLoad();

} // namespace kavelusb

#define KTrace(pdx, ...) ::kavelusb::LogMessage(pdx, __VA_ARGS__)
#define KDebug(pdx, ...)                                                                                              \
    do {                                                                                                              \
        if (::kavelusb::DebugLevel)                                                                                   \
            ::kavelusb::LogMessage(pdx, __VA_ARGS__);                                                                 \
    } while (0)
