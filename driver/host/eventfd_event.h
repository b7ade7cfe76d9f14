#pragma once

// A client's event handed over as an eventfd: setting it writes 1, clearing it reads it empty,
// and a wait polls it without taking the signal (the client's own wait does that).

#include "driver/kwdm/event.h"

namespace devhost {

// Whether `fd` is an eventfd. A client hands its events over as eventfds; anything else (a pipe,
// a file, a socket) could block the thread that sets or waits on it.
bool IsEventFd(int fd);

class EventFdEvent final : public kwdm::EventObject {
public:
    // Takes ownership of `fd`.
    explicit EventFdEvent(int fd);
    ~EventFdEvent() override;

    EventFdEvent(const EventFdEvent &) = delete;
    EventFdEvent &operator=(const EventFdEvent &) = delete;

    bool set() override;
    void clear() override;
    bool isSignalled() const override;
    bool wait(kwdm::Timeout timeout) override;

private:
    int m_fd;
};

} // namespace devhost
