#pragma once

// Events in the sense of the program's threads: a signalled/not-signalled flag that threads wait
// for, on an eventfd so that one can be passed to another process (the device host sets the
// events of CMD_OPEN) and waited for together with other descriptors.
//
// An Event is a handle: copies refer to the same event, which is closed when the last copy goes.
// Every member may be called from any thread. A manual-reset event stays signalled until reset;
// an auto-reset event is reset by the one wait that sees it signalled. Anyone who writes to the
// descriptor (another process included) signals the event.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>

namespace platform {

class Event {
public:
    enum class Reset { Manual, Auto };

    // Throws std::system_error when no eventfd can be created.
    explicit Event(Reset reset, bool initiallySet = false);

    // Signals the event; setting an event that this process set and nobody has reset since
    // costs no system call.
    void set() const;
    void reset() const;

    // Waits until the event is signalled or `timeout` has passed; true when signalled (an
    // auto-reset event is then reset). A negative timeout waits without limit.
    bool wait(std::chrono::milliseconds timeout) const;
    // Whether the event is signalled now, without resetting it. Costs no system call unless the
    // descriptor has been handed out (fd()) and the event is not known to be signalled.
    bool isSet() const;

    // The eventfd, for passing to another process or polling; it stays owned by the event.
    // Once handed out, the event may be signalled from elsewhere.
    int fd() const;
    Reset resetMode() const;

    // Waits until one of `events` is signalled or `timeout` has passed (negative: no limit); the
    // index of the first signalled one in the list, which is reset when it is an auto-reset event.
    static std::optional<std::size_t> waitAny(std::span<const Event> events,
                                              std::chrono::milliseconds timeout);

private:
    // Takes the counter to zero; true when it was signalled.
    bool consume() const;

    struct Handle;
    std::shared_ptr<const Handle> m_handle;
};

} // namespace platform
