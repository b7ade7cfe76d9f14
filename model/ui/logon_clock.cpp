/*
 * Provides the program's LogonClock, reading the steady clock and waking callers through a Qt
 * single-shot timer tied to a context object.
 */
#include "model/ui/logon_clock.h"

#include <QTimer>

namespace model::ui {

namespace {

class SteadyClock : public LogonClock {
public:
    CSecurity::Clock::time_point Now() const override { return CSecurity::Clock::now(); }
    void WakeAfter(std::chrono::milliseconds wait, QObject *context, std::function<void()> wake) override
    {
        QTimer::singleShot(wait, context, std::move(wake));
    }
};

} // namespace

LogonClock &SteadyLogonClock()
{
    static SteadyClock clock;
    return clock;
}

} // namespace model::ui
