/*
 * Runs one thread that takes posted connections from m_queue in order. It closes each one's file
 * through the PnP manager, then its socket, and counts it off m_open, so waitAllClosed returns
 * once every opened() is matched by a close.
 */
#include "driver/host/connection_closer.h"

namespace devhost {

ConnectionCloser::ConnectionCloser(kwdm::PnpManager &pnp)
    : m_pnp(pnp)
    , m_thread([this] { run(); })
{
}

ConnectionCloser::~ConnectionCloser()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void ConnectionCloser::opened()
{
    std::lock_guard lock(m_mutex);
    ++m_open;
}

void ConnectionCloser::post(std::shared_ptr<Connection> connection)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(connection));
    }
    m_wake.notify_all();
}

void ConnectionCloser::waitAllClosed()
{
    std::unique_lock lock(m_mutex);
    m_closed.wait(lock, [this] { return m_open == 0; });
}

void ConnectionCloser::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        // The queue is empty here only on stop, so every connection posted before then is closed
        // first.
        if (m_queue.empty())
            return;
        const std::shared_ptr<Connection> connection = std::move(m_queue.front());
        m_queue.pop_front();
        // The lock is let go around the close, which may wait on the driver, so post() and
        // opened() do not wait behind it.
        lock.unlock();
        if (connection->file())
            m_pnp.closeFile(connection->file());
        connection->closeSocket();
        lock.lock();
        --m_open;
        m_closed.notify_all();
    }
}

} // namespace devhost
