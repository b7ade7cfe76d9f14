#include "driver/host/connection.h"

#include <algorithm>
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
    if (inFlight(id) != m_inFlight.end())
        return Admission::IdInUse;
    std::size_t &count = requestClass == RequestClass::Control ? m_controls : m_transfers;
    const std::size_t limit = requestClass == RequestClass::Control ? kMaxControlsInFlight : kMaxTransfersInFlight;
    if (count >= limit)
        return Admission::Busy;
    ++count;
    m_inFlight.push_back({id, requestClass, nullptr});
    return Admission::Taken;
}

bool Connection::track(std::uint32_t id, std::shared_ptr<kwdm::UserRequest> request)
{
    std::lock_guard lock(m_mutex);
    if (m_dropped)
        return false;
    inFlight(id)->request = std::move(request);
    return true;
}

void Connection::finish(std::uint32_t id)
{
    std::unique_lock lock(m_mutex);
    const auto found = inFlight(id);
    if (found == m_inFlight.end())
        return;
    --(found->requestClass == RequestClass::Control ? m_controls : m_transfers);
    // The request may go with its entry: this may be its own completion.
    const std::shared_ptr<kwdm::UserRequest> request = std::move(found->request);
    if (found != m_inFlight.end() - 1)
        *found = std::move(m_inFlight.back());
    m_inFlight.pop_back();
    closeIfDone(lock);
}

void Connection::cancelAll()
{
    std::vector<std::shared_ptr<kwdm::UserRequest>> requests;
    {
        std::lock_guard lock(m_mutex);
        for (const InFlight &entry : m_inFlight)
            if (entry.request)
                requests.push_back(entry.request);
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
    const channel::FrameHeader header = channel::EncodeReplyHeader(reply);
    std::lock_guard lock(m_sendMutex);
    if (m_shutDown || m_closed)
        return;
    ++m_made;
    // The reply goes out as it lies when it can; only one that has to wait is copied.
    if (m_queue.empty() && sendNow(header, reply.output))
        return;
    if (m_shutDown)
        return;
    const std::size_t size = header.size() + reply.output.size();
    if (m_queue.size() >= kMaxQueuedReplies || m_queuedBytes + size > kMaxQueuedReplyBytes) {
        // The client does not read its replies: it loses its connection rather than hold the
        // host's memory or anyone's thread.
        shutDown();
        return;
    }
    m_queuedBytes += size;
    m_queue.push_back(channel::EncodeReply(reply));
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

std::vector<Connection::InFlight>::iterator Connection::inFlight(std::uint32_t id)
{
    return std::find_if(m_inFlight.begin(), m_inFlight.end(), [id](const InFlight &entry) { return entry.id == id; });
}

// True when the socket took the reply; false when it takes no more now. Any other failure
// shuts the connection down.
bool Connection::sendNow(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail)
{
    iovec parts[2] = {{const_cast<std::uint8_t *>(head.data()), head.size()},
                      {const_cast<std::uint8_t *>(tail.data()), tail.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = tail.empty() ? 1 : 2;
    ssize_t n;
    do
        n = ::sendmsg(m_fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n == ssize_t(head.size() + tail.size()))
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
