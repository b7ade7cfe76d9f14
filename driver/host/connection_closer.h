#pragma once

// Closes dropped connections on a thread of its own, one after the other in the order they
// come: the file on the device (which waits for the driver's cleanup and close), then the
// socket. post() never waits, so any thread may hand a connection over, a bus's completion
// thread included.

#include "driver/host/connection.h"
#include "driver/kwdm/pnp_manager.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace devhost {

class ConnectionCloser {
public:
    explicit ConnectionCloser(kwdm::PnpManager &pnp);
    // Closes what was handed over, then ends its thread.
    ~ConnectionCloser();

    ConnectionCloser(const ConnectionCloser &) = delete;
    ConnectionCloser &operator=(const ConnectionCloser &) = delete;

    // A connection has been accepted; it counts as open until it has been closed here.
    void opened();
    // Closes `connection` soon (its file, if it has one, then its socket).
    void post(std::shared_ptr<Connection> connection);
    // Blocks until every connection that was opened has been closed.
    void waitAllClosed();

private:
    void run();

    kwdm::PnpManager &m_pnp;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_closed;
    std::deque<std::shared_ptr<Connection>> m_queue;
    std::size_t m_open = 0;
    bool m_stop = false;
    std::thread m_thread; // last: starts after every other member exists
};

} // namespace devhost
