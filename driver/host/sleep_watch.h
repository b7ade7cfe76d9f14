#pragma once

// Follows the system's sleep and resume as the login manager announces them on the system bus
// (the PrepareForSleep signal of org.freedesktop.login1.Manager): before the system sleeps,
// `sleep` runs; once it has woken, `wake` runs. While the system is awake the watch holds a
// delay inhibitor lock of the login manager, so that the system waits for `sleep` (up to the
// login manager's delay limit); the lock goes once `sleep` has returned and is taken again
// after `wake`.
//
// The watch has a thread of its own, on which `sleep` and `wake` run. Without a system bus, or
// without a login manager on it, there is nothing to follow: start() says why.

#include <systemd/sd-bus.h>

#include <deque>
#include <functional>
#include <string>
#include <thread>

namespace devhost {

class SleepWatch {
public:
    SleepWatch(std::function<void()> sleep, std::function<void()> wake);
    // Ends the thread and lets the lock go.
    ~SleepWatch();

    SleepWatch(const SleepWatch &) = delete;
    SleepWatch &operator=(const SleepWatch &) = delete;

    // Connects to the system bus ($DBUS_SYSTEM_BUS_ADDRESS, else the system's own), takes the
    // lock and starts following. False with `error` when there is nothing to follow.
    bool start(std::string *error);

private:
    static int OnPrepareForSleep(sd_bus_message *message, void *watch, sd_bus_error *error);
    void run();
    void follow(bool sleeping);
    bool takeLock(std::string *error);
    void releaseLock();

    std::function<void()> m_sleep;
    std::function<void()> m_wake;
    sd_bus *m_bus = nullptr;
    sd_bus_slot *m_match = nullptr;
    int m_lock = -1;
    int m_stopFd = -1;
    // Announcements not yet followed; only the watch's thread touches them.
    std::deque<bool> m_announced;
    std::thread m_thread;
};

} // namespace devhost
