#pragma once

#include "platform/event.h"

#include <cstdint>

namespace machine {

class CMachineBase;

// The trigger that the job threads of all machines wait for before a part.
//
// A trigger (Start Marking, or a machine's trigger input passed on by the main window) releases
// every job thread that waits for one and had armed its wait before the trigger came; a wait
// armed later (a job that has marked its part and waits for the next one) is never released by
// an earlier trigger that reaches the gate late. An abort releases only the job thread of the
// machine it is aimed at: WakeTriggerWait wakes that thread, which finds its machine aborted and
// ends its wait, while the job threads of the other machines go on waiting.
//
// Every function may be called from any thread; none of them waits for another thread.

// A point in the history of the trigger waits: a trigger with this stamp releases the waits
// armed before it was taken. Stamps grow with every wait armed; none is 0.
using TriggerStamp = std::uint64_t;

// The stamp of now: taken when a trigger comes (a trigger input seen active, the operator's
// Start Marking), before it is passed on.
TriggerStamp StampTrigger();

// Releases every job thread that waits for a trigger and armed its wait before `armedBefore`.
// True when at least one was released; false when none was (a start, rather than a trigger, is
// then wanted), and nothing changes.
bool PullTrigger(TriggerStamp armedBefore);

// Wakes the job thread of `machine` if it waits for a trigger, so that it looks at the
// machine's abort flag: call it after setting m_bAbort (CMachineBase::RaiseAbort does both).
// The other machines' waits are left alone.
void WakeTriggerWait(const CMachineBase &machine);

// One job thread's wait for a trigger. From construction to destruction the wait is armed: a
// trigger pulled in between releases it, even before Wait is called. Used by one thread.
class TriggerWait {
public:
    enum class End {
        Triggered, // a trigger released the wait
        Aborted,   // the machine's abort flag is set
        Closed,    // `quit` was set (the machine closes)
    };

    explicit TriggerWait(const CMachineBase &machine);
    ~TriggerWait();
    TriggerWait(const TriggerWait &) = delete;
    TriggerWait &operator=(const TriggerWait &) = delete;

    // Waits without limit until one of the ends above; a wake that none of them explains is
    // slept through.
    End Wait(const platform::Event &quit);

private:
    friend bool PullTrigger(TriggerStamp armedBefore);
    friend void WakeTriggerWait(const CMachineBase &machine);

    const CMachineBase &m_machine;
    // The stamp of the moment the wait was armed: triggers with a later stamp release it.
    TriggerStamp m_armed = 0;
    // Set (under the gate's lock) by the trigger that released this wait.
    bool m_triggered = false;
    platform::Event m_wake{platform::Event::Reset::Manual};
};

} // namespace machine
