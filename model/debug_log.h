#pragma once

#include "platform/format.h"

#include <QString>
#include <QStringView>

#include <memory>

namespace model {

// Where debug lines go while the debug window is open. `AddLine` is called on the logging
// thread and must never wait for the UI thread.
class DebugLogSink {
public:
    virtual ~DebugLogSink() = default;
    // `repeat` is the process-wide repeat count: 0 for a new line, 1 and up for "(x2)" ...
    virtual void AddLine(const QString &line, int repeat) = 0;
};

// Sends the lines from now on to `sink` (the debug window); nullptr sends them to standard
// error. Returns the sink that was installed before.
std::shared_ptr<DebugLogSink> SetDebugLogSink(std::shared_ptr<DebugLogSink> sink);

// The program's trace, from any thread: the line gets the local time "HH:MM:SS " in front;
// a line equal to the calling thread's last one is replaced by "(xN)" with the running count.
void DebugLog(QStringView text);

// Formats the line with the checked formatter first.
template <typename Arg, typename... Args>
void DebugLog(QStringView format, const Arg &arg, const Args &...args)
{
    DebugLog(platform::Format(format, arg, args...));
}

} // namespace model
