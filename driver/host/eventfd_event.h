#pragma once

// A client's event handed over as an eventfd: setting it writes 1, clearing it reads it empty,
// and a wait polls it without taking the signal (the client's own wait does that).

#include "driver/kwdm/event.h"

namespace devhost {

class EventFdEvent final : public kwdm::EventObject {
public:
    // Takes ownership of `fd`.
    explicit EventFdEvent(int fd);
    ~EventFdEvent() override;

    EventFdEvent(const EventFdEvent &) = delete;
    EventFdEvent &operator=(const EventFdEvent &) = delete;

    void set() override;
    void clear() override;
    bool isSignalled() const override;
    bool wait(kwdm::Timeout timeout) override;

private:
    int m_fd;
};

} // namespace devhost
