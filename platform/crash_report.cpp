/*
 * Installs a handler for fatal signals that writes a dump file and a short description to standard
 * error, then lets the signal end the process. InstallCrashHandler records the UTC offset, loads
 * the unwinder, sets up an alternate stack and registers WriteCrashDump for each signal in
 * kCrashSignals. The handler builds its file name from the clock and that offset, and its text in
 * fixed Text buffers. CrashReportName and CrashText return the same name and description as
 * strings for use outside a signal.
 */
#include "platform/crash_report.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::array kCrashSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Local time minus UTC in seconds, taken when the handler was installed (the handler cannot
// read the time zone).
std::atomic<long> g_utcOffset{0};
// Set by the first run of the handler; a later signal, from another thread or from a fault inside
// the handler, skips the dump and goes straight to the default action.
std::atomic<bool> g_inHandler{false};
// Gives the handler a stack to run on when the fault came from an exhausted thread stack.
alignas(16) char g_alternateStack[64 * 1024];

// A fixed-size text built without allocating, for the signal handler.
struct Text {
    char data[512];
    std::size_t size = 0;

    void add(const char *text)
    {
        // Stops one byte short of the end to keep room for the terminator, so at most 511
        // characters are kept and the rest are dropped.
        while (*text && size + 1 < sizeof(data))
            data[size++] = *text++;
        data[size] = '\0';
    }
    void addNumber(unsigned long long value, unsigned base, int width, bool upper = true)
    {
        const char *digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char digits[32];
        int count = 0;
        // Digits come out lowest first and are copied back reversed, with zeros padding up to
        // `width`: addNumber(5, 10, 2) gives "05", and 11 in base 16 with width 8, lowercase,
        // gives "0000000b".
        do {
            digits[count++] = digitSet[value % base];
            value /= base;
        } while (value != 0 && count < 32);
        while (count < width && count < 32)
            digits[count++] = '0';
        while (count > 0 && size + 1 < sizeof(data))
            data[size++] = digits[--count];
        data[size] = '\0';
    }
};

const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGABRT: return "SIGABRT (aborted)";
    default: return "unknown signal";
    }
}

void describe(Text &text, int signal, const void *address)
{
    text.add("A fatal error ");
    text.addNumber(unsigned(signal), 16, 8, false);
    text.add(" has occured.\n\n");
    text.add(signalName(signal));
    text.add(" at ");
    text.addNumber(reinterpret_cast<std::uintptr_t>(address), 16, 16);
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void civilFromDays(long long days, int &year, int &month, int &day)
{
    days += 719468;
    // The adjustment makes the division round down for negative counts. As a trace, days 0 gives
    // era 4, doe 135080, yoe 369, doy 306 and mp 10, hence day 1, month 1 and year 1970.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March, so mp 10 and 11 become months 1 and 2, which fall in the
    // following year, hence the added 1.
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

void nameFor(Text &name, int month, int day, int year, int hour, int minute, int second)
{
    name.add("Kavelmark2103-");
    name.addNumber(unsigned(month), 10, 2);
    name.add(".");
    name.addNumber(unsigned(day), 10, 2);
    name.add(".");
    name.addNumber(unsigned(year % 100), 10, 2);
    name.add("-");
    name.addNumber(unsigned(hour), 10, 2);
    name.add(".");
    name.addNumber(unsigned(minute), 10, 2);
    name.add(".");
    name.addNumber(unsigned(second), 10, 2);
    name.add(".dmp");
}

void writeRaw(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0)
            return;
        data += written;
        size -= std::size_t(written);
    }
}

void WriteCrashDump(int signal, siginfo_t *info, void *)
{
    if (!g_inHandler.exchange(true)) {
        const long long local = (long long)::time(nullptr) + g_utcOffset.load();
        long long days = local / 86400;
        long long seconds = local % 86400;
        // Division truncates toward zero, so a time before 1970 gives negative seconds: local -1
        // becomes day -1 with 86399 seconds, the last second of the day before.
        if (seconds < 0) {
            seconds += 86400;
            --days;
        }
        int year = 0, month = 0, day = 0;
        civilFromDays(days, year, month, day);
        Text name;
        nameFor(name, month, day, year, int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));

        Text description;
        describe(description, signal, info ? info->si_addr : nullptr);
        description.add("\n");

        Text outcome;
        // The name is relative, so the dump goes to the process's current folder. O_EXCL makes a
        // second dump in the same second fail with EEXIST, which is reported by number, leaving
        // the first file untouched.
        const int fd = ::open(name.data, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            outcome.add("Failed to create dump file '");
            outcome.add(name.data);
            outcome.add("' (error ");
            outcome.addNumber(unsigned(errno), 10, 1);
            outcome.add(")\n");
        } else {
            writeRaw(fd, description.data, description.size);
            const char stackTitle[] = "\nStack:\n";
            writeRaw(fd, stackTitle, sizeof(stackTitle) - 1);
            void *frames[64];
            const int count = ::backtrace(frames, 64);
            ::backtrace_symbols_fd(frames, count, fd);
            ::fsync(fd);
            ::close(fd);
            outcome.add("Crash dump file saved to '");
            outcome.add(name.data);
            outcome.add("'\n\nPlease forward to Halvik Tech Support\n");
        }
        // Standard error gets the description and the outcome whether or not the file was written.
        writeRaw(STDERR_FILENO, description.data, description.size);
        writeRaw(STDERR_FILENO, outcome.data, outcome.size);
    }
    // The default action ends the process with this signal.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

std::string CrashReportName(const std::tm &local)
{
    Text name;
    // tm counts months from 0 and years from 1900, which nameFor expects as 1 to 12 and the full
    // year.
    nameFor(name, local.tm_mon + 1, local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min,
            local.tm_sec);
    return name.data;
}

std::string CrashText(int signal, const void *address)
{
    Text text;
    describe(text, signal, address);
    return text.data;
}

void InstallCrashHandler()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // The handler uses this offset for every dump, so a change to the zone's offset after
    // installation is not seen.
    g_utcOffset = local.tm_gmtoff;

    // The first backtrace loads the unwinder, which must not happen inside the handler.
    void *frame = nullptr;
    ::backtrace(&frame, 1);

    stack_t stack{};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof(g_alternateStack);
    ::sigaltstack(&stack, nullptr);

    struct sigaction action{};
    action.sa_sigaction = WriteCrashDump;
    // SA_SIGINFO supplies info->si_addr for the description, and SA_ONSTACK runs the handler on
    // the alternate stack set above.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kCrashSignals)
        ::sigaction(signal, &action, nullptr);
}

} // namespace platform
