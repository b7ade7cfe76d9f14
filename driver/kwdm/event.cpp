#include "driver/kwdm/event.h"

#include "driver/kwdm/irql.h"

#include <utility>

namespace kwdm {

void KEVENT::initialize(EVENT_TYPE type, bool state)
{
    std::lock_guard lock(m_mutex);
    m_type = type;
    m_signalled = state;
}

// Notifies while holding the mutex: a waiter that sees the event set may free it (a remove
// lock's event lives in the device extension), so nothing of the event is touched after the
// mutex is released.
bool KEVENT::set()
{
    std::lock_guard lock(m_mutex);
    const bool previous = std::exchange(m_signalled, true);
    m_changed.notify_all();
    return previous;
}

void KEVENT::clear()
{
    std::lock_guard lock(m_mutex);
    m_signalled = false;
}

bool KEVENT::isSignalled() const
{
    std::lock_guard lock(m_mutex);
    return m_signalled;
}

bool KEVENT::wait(Timeout timeout)
{
    std::unique_lock lock(m_mutex);
    const auto signalled = [this] { return m_signalled; };
    // An event that is signalled already is taken without reading the clock.
    bool ok = m_signalled;
    if (!ok && !timeout) {
        m_changed.wait(lock, signalled);
        ok = true;
    } else if (!ok) {
        ok = m_changed.wait_for(lock, *timeout, signalled);
    }
    if (ok && m_type == SynchronizationEvent)
        m_signalled = false;
    return ok;
}

void KeInitializeEvent(KEVENT *event, EVENT_TYPE type, bool state)
{
    event->initialize(type, state);
}

bool KeSetEvent(EventObject *event)
{
    KwdmAssert(KeGetCurrentIrql() <= DISPATCH_LEVEL, "event set above DISPATCH_LEVEL");
    return event->set();
}

void KeClearEvent(EventObject *event)
{
    event->clear();
}

bool KeResetEvent(EventObject *event)
{
    const bool previous = event->isSignalled();
    event->clear();
    return previous;
}

bool KeReadStateEvent(const EventObject *event)
{
    return event->isSignalled();
}

NTSTATUS KeWaitForSingleObject(EventObject *event, Timeout timeout)
{
    const bool mayBlock = !timeout || timeout->count() != 0;
    KwdmAssert(!mayBlock || KeGetCurrentIrql() < DISPATCH_LEVEL, "wait at DISPATCH_LEVEL");
    return event->wait(timeout) ? STATUS_SUCCESS : STATUS_TIMEOUT;
}

} // namespace kwdm
