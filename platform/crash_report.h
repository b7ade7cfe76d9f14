#pragma once

#include <ctime>
#include <string>

namespace platform {

// The crash report of the program. After InstallCrashHandler a crash (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT) on any thread writes a report into the current folder, named
// "Kavelmark2103-<month>.<day>.<year>-<hour>.<minute>.<second>.dmp" in local time, says on
// standard error where it went, and then ends the process with the same signal (so a core
// dump and the parent's view of the crash stay as they were).
//
// The report is created exclusively with mode 0600: an existing file or symbolic link of that
// name is never overwritten or followed (the report is then not written, and standard error
// says so). The handler runs on an alternate stack, so a stack overflow of the thread that
// installed it is reported too; it uses only async-signal-safe calls.
void InstallCrashHandler();

// The report's file name for a local time.
std::string CrashReportName(const std::tm &local);

// The report's first lines for a signal and the faulting address: "A fatal error %08x has
// occured.\n\n", the signal's name, " at %016X".
std::string CrashText(int signal, const void *address);

} // namespace platform
