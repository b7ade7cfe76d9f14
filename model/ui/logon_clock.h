#pragma once

#include "model/security.h"

#include <QObject>

#include <chrono>
#include <functional>

namespace model::ui {

// The time the logon reads and the wake-up it waits for while a wrong password's wait runs:
// the steady clock and a Qt timer in the program (SteadyLogonClock); a test moves a clock of
// its own and wakes the waiting dialog itself. UI thread only.
class LogonClock {
public:
    virtual ~LogonClock() = default;
    virtual CSecurity::Clock::time_point Now() const = 0;
    // Calls `wake` on the UI thread once `wait` has passed, unless `context` is gone by then.
    virtual void WakeAfter(std::chrono::milliseconds wait, QObject *context, std::function<void()> wake) = 0;
};

// The program's clock: the steady clock and a single-shot timer.
LogonClock &SteadyLogonClock();

} // namespace model::ui
