#include "driver/host/connection.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace devhost {

namespace channel = machine::channel;

Connection::Connection(int fd, int epoll, std::string socketName)
    : m_fd(fd)
    , m_epoll(epoll)
    , m_socketName(std::move(socketName))
{
}

bool Connection::take()
{
    std::lock_guard lock(m_sendMutex);
    if (m_taken)
        return false;
    m_taken = true;
    return true;
}

void Connection::release()
{
    std::lock_guard lock(m_sendMutex);
    m_taken = false;
    arm();
}

Connection::Admission Connection::admit(std::uint32_t id, RequestClass requestClass)
{
    std::lock_guard lock(m_mutex);
    if (m_inFlight.contains(id))
        return Admission::IdInUse;
    std::size_t &count = requestClass == RequestClass::Control ? m_controls : m_transfers;
    const std::size_t limit = requestClass == RequestClass::Control ? kMaxControlsInFlight : kMaxTransfersInFlight;
    if (count >= limit)
        return Admission::Busy;
    ++count;
    m_inFlight.emplace(id, InFlight{requestClass, nullptr});
    return Admission::Taken;
}

bool Connection::track(std::uint32_t id, std::shared_ptr<kwdm::UserRequest> request)
{
    std::lock_guard lock(m_mutex);
    if (m_dropped)
        return false;
    m_inFlight.at(id).request = std::move(request);
    return true;
}

void Connection::finish(std::uint32_t id)
{
    std::unique_lock lock(m_mutex);
    const auto found = m_inFlight.find(id);
    if (found == m_inFlight.end())
        return;
    --(found->second.requestClass == RequestClass::Control ? m_controls : m_transfers);
    // The request may go with its entry: this may be its own completion.
    const std::shared_ptr<kwdm::UserRequest> request = std::move(found->second.request);
    m_inFlight.erase(found);
    closeIfDone(lock);
}

void Connection::cancelAll()
{
    std::vector<std::shared_ptr<kwdm::UserRequest>> requests;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &[id, inFlight] : m_inFlight)
            if (inFlight.request)
                requests.push_back(inFlight.request);
    }
    for (const auto &request : requests)
        request->cancel();
}

void Connection::drop(std::function<void(std::shared_ptr<Connection>)> close)
{
    // The client's hang-up and the host's stop may both drop it: the first one does.
    {
        std::lock_guard lock(m_mutex);
        if (m_dropped)
            return;
        m_dropped = true;
        m_close = std::move(close);
    }
    {
        std::lock_guard lock(m_sendMutex);
        m_shutDown = true;
        m_queue.clear();
        m_queuedBytes = 0;
    }
    cancelAll();
    std::unique_lock lock(m_mutex);
    closeIfDone(lock);
}

void Connection::closeIfDone(std::unique_lock<std::mutex> &lock)
{
    if (!m_dropped || !m_inFlight.empty() || !m_close)
        return;
    const auto close = std::move(m_close);
    m_close = nullptr;
    lock.unlock();
    close(shared_from_this());
}

void Connection::closeSocket()
{
    std::lock_guard lock(m_sendMutex);
    m_closed = true;
    ::close(m_fd);
}

void Connection::reply(const channel::Reply &reply)
{
    std::vector<std::uint8_t> bytes = channel::EncodeReply(reply);
    std::lock_guard lock(m_sendMutex);
    if (m_shutDown || m_closed)
        return;
    ++m_made;
    if (m_queue.empty() && sendNow(bytes))
        return;
    if (m_shutDown)
        return;
    if (m_queue.size() >= kMaxQueuedReplies || m_queuedBytes + bytes.size() > kMaxQueuedReplyBytes) {
        // The client does not read its replies: it loses its connection rather than hold the
        // host's memory or anyone's thread.
        shutDown();
        return;
    }
    m_queuedBytes += bytes.size();
    m_queue.push_back(std::move(bytes));
    // A thread that has the socket arms it when it lets it go.
    if (m_queue.size() == 1 && !m_taken)
        arm();
}

void Connection::flush()
{
    std::lock_guard lock(m_sendMutex);
    if (m_shutDown || m_closed)
        return;
    while (!m_queue.empty() && sendNow(m_queue.front())) {
        m_queuedBytes -= m_queue.front().size();
        m_queue.pop_front();
    }
}

ReplyCounts Connection::replyCounts() const
{
    std::lock_guard lock(m_sendMutex);
    ReplyCounts counts;
    counts.made = m_made;
    counts.waiting = m_queue.size();
    return counts;
}

// True when the socket took the reply; false when it takes no more now. Any other failure
// shuts the connection down.
bool Connection::sendNow(const std::vector<std::uint8_t> &bytes)
{
    ssize_t n;
    do
        n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n == ssize_t(bytes.size()))
        return true;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return false;
    shutDown();
    return false;
}

// Once closed, the descriptor may be another socket's: it is left alone. A socket that is shut
// down is still armed, so that the front end sees the hang-up; one it has dropped is out of the
// set, and arming it changes nothing.
void Connection::arm()
{
    if (m_closed)
        return;
    epoll_event event{};
    event.events = kReadEvents | (m_queue.empty() ? 0u : std::uint32_t(EPOLLOUT));
    event.data.fd = m_fd;
    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, m_fd, &event);
}

// The front end sees the hang-up and drops the connection.
void Connection::shutDown()
{
    m_shutDown = true;
    m_queue.clear();
    m_queuedBytes = 0;
    ::shutdown(m_fd, SHUT_RDWR);
}

} // namespace devhost
