#pragma once

#include "platform/format.h"

#include <QStringView>

namespace machine {

// The machine layer's trace for maintainers (a debugger's output in the original system):
// one line to standard error, from any thread. Operator-visible lines go to model::DebugLog.
void Trace(QStringView line);

template <typename Arg, typename... Args>
void Trace(QStringView format, const Arg &arg, const Args &...args)
{
    Trace(platform::Format(format, arg, args...));
}

} // namespace machine
