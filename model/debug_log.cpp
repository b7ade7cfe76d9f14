#include "model/debug_log.h"

#include <QTime>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace model {

namespace {

// One counter for the whole process: interleaved repeats of different threads count together.
std::atomic<int> g_repeatCount{0};
thread_local QString t_lastLine;

std::mutex g_sinkMutex;
std::shared_ptr<DebugLogSink> g_sink;

void writeTrace(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

} // namespace

std::shared_ptr<DebugLogSink> SetDebugLogSink(std::shared_ptr<DebugLogSink> sink)
{
    std::lock_guard lock(g_sinkMutex);
    std::swap(g_sink, sink);
    return sink;
}

void DebugLog(QStringView text)
{
    QString line;
    int repeat = 0;
    if (text == t_lastLine) {
        repeat = ++g_repeatCount;
        line = platform::Format(u"(x%d)", repeat + 1);
    } else {
        t_lastLine = text.toString();
        g_repeatCount = 0;
        line = t_lastLine;
    }
    line.prepend(QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")));

    // The sink only queues the line, so holding the lock here never waits for the UI.
    std::lock_guard lock(g_sinkMutex);
    if (g_sink)
        g_sink->AddLine(line, repeat);
    else
        writeTrace(line);
}

} // namespace model
