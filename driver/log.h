#pragma once

// The driver's trace lines. Every line goes to the debugger output (standard error of the
// device host); with DebugLevel not 0 it also goes, time-stamped, to the log file, which the
// first line after loading replaces and later lines are appended to. Lines traced at
// DISPATCH_LEVEL reach the file through a work item, and only when a device is given.
//
// KTrace lines always go to the debugger output; KDebug lines are written only with DebugLevel.

#include <cstdint>
#include <string>

namespace kwdm {
struct DEVICE_OBJECT;
}

namespace kavelusb {

struct DEVICE_EXTENSION;

extern std::uint32_t DebugLevel;

// Where the log file goes (set before DriverEntry; empty: no file).
void SetLogPath(const std::string &path);

void LogMessage(DEVICE_EXTENSION *pdx, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The debugger output alone.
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
