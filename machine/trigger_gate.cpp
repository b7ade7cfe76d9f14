#include "machine/trigger_gate.h"

#include "machine/machine_base.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace machine {

namespace {

// The armed waits of all machines, under one lock.
struct Gate {
    std::mutex mutex;
    std::vector<TriggerWait *> waits;
};

Gate &gate()
{
    static Gate shared;
    return shared;
}

} // namespace

bool PullTrigger()
{
    Gate &g = gate();
    const std::lock_guard lock(g.mutex);
    if (g.waits.empty())
        return false;
    for (TriggerWait *wait : g.waits) {
        wait->m_triggered = true;
        wait->m_wake.set();
    }
    // Released waits are disarmed: a second trigger before the threads wait again finds none.
    g.waits.clear();
    return true;
}

void WakeTriggerWait(const CMachineBase &machine)
{
    Gate &g = gate();
    const std::lock_guard lock(g.mutex);
    for (TriggerWait *wait : g.waits)
        if (&wait->m_machine == &machine)
            wait->m_wake.set();
}

TriggerWait::TriggerWait(const CMachineBase &machine) : m_machine(machine)
{
    Gate &g = gate();
    const std::lock_guard lock(g.mutex);
    g.waits.push_back(this);
}

TriggerWait::~TriggerWait()
{
    Gate &g = gate();
    const std::lock_guard lock(g.mutex);
    std::erase(g.waits, this);
}

TriggerWait::End TriggerWait::Wait(const platform::Event &quit)
{
    const std::vector<platform::Event> waits{m_wake, quit};
    for (;;) {
        // Reset before looking: a trigger or an abort that comes after the look sets it again.
        m_wake.reset();
        {
            const std::lock_guard lock(gate().mutex);
            if (m_triggered)
                return End::Triggered;
        }
        if (m_machine.m_bAbort)
            return End::Aborted;
        if (platform::Event::waitAny(waits, std::chrono::milliseconds(-1)) == 1u)
            return End::Closed;
    }
}

} // namespace machine
