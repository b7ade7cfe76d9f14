#pragma once

// Events. EventObject is what a wait or a set reaches: the driver's own KEVENTs and the events
// a client hands over by handle (the device host's eventfds) alike. Setting an event is allowed
// at any level up to DISPATCH_LEVEL; waiting with a time-out other than zero only below
// DISPATCH_LEVEL (KwdmAssert otherwise).

#include "driver/kwdm/ntstatus.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace kwdm {

// A time-out: none waits without limit.
using Timeout = std::optional<std::chrono::milliseconds>;

class EventObject {
public:
    virtual ~EventObject() = default;
    // Signals the event; true when it was signalled already.
    virtual bool set() = 0;
    virtual void clear() = 0;
    virtual bool isSignalled() const = 0;
    // True when the event was signalled within the time-out; a synchronisation event is taken
    // (reset) by the wait that sees it.
    virtual bool wait(Timeout timeout) = 0;
};

enum EVENT_TYPE { NotificationEvent, SynchronizationEvent };

class KEVENT final : public EventObject {
public:
    KEVENT() = default;
    KEVENT(EVENT_TYPE type, bool state) : m_type(type), m_signalled(state) {}

    void initialize(EVENT_TYPE type, bool state);
    bool set() override;
    void clear() override;
    bool isSignalled() const override;
    bool wait(Timeout timeout) override;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    EVENT_TYPE m_type = NotificationEvent;
    bool m_signalled = false;
};

using PKEVENT = std::shared_ptr<EventObject>;

void KeInitializeEvent(KEVENT *event, EVENT_TYPE type, bool state);
// Returns the previous state.
bool KeSetEvent(EventObject *event);
void KeClearEvent(EventObject *event);
bool KeResetEvent(EventObject *event);
bool KeReadStateEvent(const EventObject *event);
// STATUS_SUCCESS when signalled within the time-out, else STATUS_TIMEOUT.
NTSTATUS KeWaitForSingleObject(EventObject *event, Timeout timeout);

} // namespace kwdm
