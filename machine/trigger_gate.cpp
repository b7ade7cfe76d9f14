#include "machine/trigger_gate.h"

#include "machine/machine_base.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace machine {

namespace {

// The armed waits of all machines, under one lock, and the stamp the next wait is armed with.
struct Gate {
    std::mutex mutex;
    std::vector<TriggerWait *> waits;
    TriggerStamp next = 1;
};

Gate &gate()
{
    static Gate shared;
    return shared;
}

} // namespace

TriggerStamp StampTrigger()
{
    Gate &g = gate();
    const std::lock_guard lock(g.mutex);
    return g.next;
}

bool PullTrigger(TriggerStamp armedBefore)
{
    Gate &g = gate();
    const std::lock_guard lock(g.mutex);
    // Released waits are disarmed: a second trigger before the threads wait again finds none.
    const auto released = std::erase_if(g.waits, [armedBefore](TriggerWait *wait) {
        if (wait->m_armed >= armedBefore)
            return false;
        wait->m_triggered = true;
        wait->m_wake.set();
        return true;
    });
    return released != 0;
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
    m_armed = g.next++;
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
