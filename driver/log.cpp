/*
 * Formats trace lines and routes them to standard error, to the log file, or to a work item that
 * writes the file later at PASSIVE_LEVEL. The file path and the count of opened writes share
 * g_logMutex, and that count decides whether the next open truncates or appends.
 */
#include "driver/log.h"

#include "driver/device_extension.h"
#include "driver/kwdm/clock.h"
#include "driver/kwdm/pool.h"
#include "driver/kwdm/work_item.h"

#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace kavelusb {

std::uint32_t DebugLevel = 0;
bool DebuggerOutput = false;

namespace {

std::mutex g_logMutex;
std::string g_logPath;
int g_fileWrites = 0;

struct LogWork {
    WORK_QUEUE_ITEM item;
    DEVICE_OBJECT *fdo;
    std::string line;
};

// Frees the work before dropping the device reference taken in LogMessage, which kept the device
// object alive while the item waited.
void LogWorkItem(void *context)
{
    auto *work = static_cast<LogWork *>(context);
    WriteLogLine(work->line);
    DEVICE_OBJECT *fdo = work->fdo;
    PoolDelete(work);
    ObDereferenceObject(fdo);
}

} // namespace

void SetLogPath(const std::string &path)
{
    std::lock_guard lock(g_logMutex);
    g_logPath = path;
}

void ResetLogForLoad()
{
    std::lock_guard lock(g_logMutex);
    g_fileWrites = 0;
}

std::string FormatLogLine(std::int64_t systemTime, const char *message)
{
    // System time is in 100 ns units: 123456789012 gives 12345678 ms and 12345 s, printed as
    // "0345.678  ", which is ten characters and leaves 246 for the message.
    const std::int64_t milliseconds = systemTime / 10000;
    const std::int64_t seconds = milliseconds / 1000;
    char line[256];
    const int n = std::snprintf(line, sizeof line, "%04u.%03u  ", unsigned(seconds % 1000),
                                unsigned(milliseconds % 1000));
    std::snprintf(line + n, 246, "%s", message);
    return line;
}

void DbgPrint(const char *format, ...)
{
    if (!DebuggerOutput)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void LogMessage(DEVICE_EXTENSION *pdx, const char *format, ...)
{
    if (!DebuggerOutput && !DebugLevel)
        return;
    char message[246];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (DebuggerOutput)
        std::fputs(message, stderr);
    if (!DebugLevel)
        return;
    const std::string line = FormatLogLine(KeQuerySystemTime(), message);
    if (KeGetCurrentIrql() < DISPATCH_LEVEL) {
        WriteLogLine(line);
        return;
    }
    // At DISPATCH_LEVEL or above, the line goes through a work item that needs a device to
    // reference; with no device, the line is dropped.
    if (!pdx)
        return;
    auto *work = PoolNew<LogWork>(NonPagedPool, PoolTag("KURT"));
    if (!work)
        return;
    work->fdo = pdx->DeviceObject;
    work->line = line;
    ObReferenceObject(work->fdo);
    ExInitializeWorkItem(&work->item, LogWorkItem, work);
    ExQueueWorkItem(&work->item, CriticalWorkQueue);
}

void WriteLogLine(const std::string &line)
{
    KwdmAssert(KeGetCurrentIrql() == PASSIVE_LEVEL, "log file written above PASSIVE_LEVEL");
    std::lock_guard lock(g_logMutex);
    if (g_logPath.empty())
        return;
    const int flags = g_fileWrites == 0 ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY | O_CREAT | O_APPEND;
    const int fd = ::open(g_logPath.c_str(), flags | O_CLOEXEC, 0640);
    if (fd < 0) {
        DbgPrint("KAVELUSB:  - ZwCreateFile failed - %X\r\n", unsigned(errno));
        return;
    }
    // Counted only after a successful open, so a failed first open leaves the next one still
    // truncating the file.
    ++g_fileWrites;
    std::size_t done = 0;
    // write may take fewer bytes than asked, so this loops until the whole line is out or a write
    // fails.
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    ::close(fd);
}

} // namespace kavelusb
