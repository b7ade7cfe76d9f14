/*
 * Stands in for the device host by serving a Unix sequenced-packet socket at a path on its own
 * thread, so tests can script how a device unit answers. The constructor binds and listens, then
 * starts serve(). serve() polls the stop event, the listener and the one open connection. handle()
 * reads one frame with any passed descriptors, records it, and either answers it through the
 * handler or parks it in m_pending until a reply() or a Cancel. The serve thread and the test
 * thread share m_connection, m_requests, m_descriptors and m_pending, so each access takes
 * m_mutex.
 */
#include "tests/machine/scripted_unit.h"

#include <gtest/gtest.h>

#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace machine_testing {

using namespace machine::channel;

ScriptedUnit::ScriptedUnit(const std::filesystem::path &path, Handler handler,
                           machine::NtStatus openStatus)
    : m_path(path), m_handler(std::move(handler)), m_openStatus(openStatus)
{
    // SOCK_SEQPACKET keeps message boundaries, so each recvmsg in handle() gets exactly one frame.
    m_listen = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy stops one byte short of sun_path, and the value-initialised address leaves that
    // last byte zero, so a path that is too long is cut short but still terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // EXPECT rather than ASSERT: a failed bind or listen is recorded as a test failure, but
    // construction goes on and the thread still starts.
    EXPECT_EQ(::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(m_listen, 4), 0);
    // The thread starts last, after m_listen is set up, so serve() never polls a descriptor that
    // is not ready.
    m_thread = std::thread([this] { serve(); });
}

ScriptedUnit::~ScriptedUnit()
{
    // Setting the stop event wakes the blocking poll in serve(). Joining before any descriptor is
    // closed means the thread no longer uses them when they close.
    m_stop.set();
    m_thread.join();
    ::close(m_listen);
    std::lock_guard lock(m_mutex);
    if (m_connection >= 0)
        ::close(m_connection);
    for (int fd : m_descriptors)
        ::close(fd);
    // Removing the socket file lets a later unit bind the same path.
    std::filesystem::remove(m_path);
}

void ScriptedUnit::serve()
{
    for (;;) {
        int connection = -1;
        {
            std::lock_guard lock(m_mutex);
            // A snapshot of the connection: handle(), reply() and the accept branch below can each
            // change m_connection.
            connection = m_connection;
        }
        // Entries are the stop event, the listener, and the connection. When there is no
        // connection, only the first two are polled.
        pollfd entries[3] = {{m_stop.fd(), POLLIN, 0}, {m_listen, POLLIN, 0}, {connection, POLLIN, 0}};
        // An error in poll, or the stop event, ends the thread. The event is manual-reset, so once
        // set it stays set.
        if (::poll(entries, connection >= 0 ? 3 : 2, -1) < 0 || (entries[0].revents & POLLIN))
            return;
        if (entries[1].revents & POLLIN) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // Every accepted socket gets a Create reply carrying m_openStatus, including one
                // that is closed right after.
                Reply created;
                created.kind = FrameKind::Create;
                created.status = m_openStatus;
                const auto frame = EncodeReply(created);
                ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
                std::lock_guard lock(m_mutex);
                // Only one connection is kept at a time. A failing open status, or a second open
                // while one is already held, is closed after its reply.
                if (machine::NT_SUCCESS(m_openStatus) && m_connection < 0)
                    m_connection = fd;
                else
                    ::close(fd);
            }
        }
        // POLLHUP is included so a peer hang-up reaches handle(). There recvmsg returns 0 and the
        // connection is dropped.
        if (connection >= 0 && (entries[2].revents & (POLLIN | POLLHUP)))
            handle(connection);
    }
}

void ScriptedUnit::handle(int fd)
{
    std::vector<std::uint8_t> buffer(kMaxFrameSize);
    iovec io{buffer.data(), buffer.size()};
    // Room for the control header of up to kMaxPassedDescriptors descriptors. alignas keeps
    // CMSG_FIRSTHDR's header properly aligned.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPassedDescriptors)];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    // Zero means the peer closed and a negative value is an error. Either way the connection is
    // closed and reset to -1, so serve() stops polling it and reply() drops answers.
    if (n <= 0) {
        std::lock_guard lock(m_mutex);
        ::close(fd);
        m_connection = -1;
        return;
    }
    std::vector<int> descriptors;
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            // The descriptor count comes from the payload length. For example, two descriptors
            // give CMSG_LEN(8) - CMSG_LEN(0) = 8 bytes, and 8 / sizeof(int) = 2.
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            descriptors.resize(count);
            std::memcpy(descriptors.data(), CMSG_DATA(c), count * sizeof(int));
        }
    }
    // Only the n bytes actually received are decoded, not the whole buffer.
    const auto decoded = DecodeRequest(std::span(buffer).first(std::size_t(n)));
    EXPECT_EQ(decoded.error, FrameError::None);
    {
        std::lock_guard lock(m_mutex);
        // Every request, Cancel included, is recorded in arrival order. Its descriptors are kept
        // open until the destructor closes them.
        m_requests.push_back(decoded.frame);
        m_descriptors.insert(m_descriptors.end(), descriptors.begin(), descriptors.end());
    }
    if (decoded.frame.kind == FrameKind::Cancel) {
        // As the device host does: every pending request ends cancelled.
        std::vector<Request> pending;
        {
            std::lock_guard lock(m_mutex);
            // Swapping under the lock empties m_pending. The replies are sent after the lock is
            // released because reply() takes m_mutex itself. The Cancel frame gets no reply of its
            // own.
            pending.swap(m_pending);
        }
        for (const Request &r : pending)
            reply(answer(r, machine::STATUS_CANCELLED));
        return;
    }
    // The handler runs on the serve thread without m_mutex held. An empty result parks the request
    // until the test answers it.
    if (const auto answered = m_handler(decoded.frame)) {
        reply(*answered);
    } else {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(decoded.frame);
    }
}

void ScriptedUnit::reply(const Reply &reply)
{
    std::lock_guard lock(m_mutex);
    // With no open connection, the reply is silently dropped.
    if (m_connection < 0)
        return;
    const auto frame = EncodeReply(reply);
    ::send(m_connection, frame.data(), frame.size(), MSG_NOSIGNAL);
}

void ScriptedUnit::hangUp()
{
    std::lock_guard lock(m_mutex);
    // shutdown leaves the descriptor owned by m_connection. serve() then sees it readable, recvmsg
    // returns 0, and handle() closes it.
    if (m_connection >= 0)
        ::shutdown(m_connection, SHUT_RDWR);
}

std::vector<int> ScriptedUnit::openDescriptors() const
{
    std::lock_guard lock(m_mutex);
    return m_descriptors;
}

void ScriptedUnit::signal(std::size_t index) const
{
    const auto descriptors = openDescriptors();
    ASSERT_LT(index, descriptors.size());
    const std::uint64_t one = 1;
    // Writes an 8-byte count of 1, the size an eventfd write takes; anything shorter fails the
    // assertion.
    ASSERT_EQ(::write(descriptors[index], &one, sizeof one), ssize_t(sizeof one));
}

std::vector<ScriptedUnit::Request> ScriptedUnit::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

ScriptedUnit::Reply ScriptedUnit::answer(const Request &request, machine::NtStatus status,
                                         std::vector<std::uint8_t> output)
{
    Reply reply;
    reply.kind = request.kind;
    reply.id = request.id;
    reply.status = status;
    // information mirrors the output length; for example, 4 output bytes give information 4.
    reply.information = std::uint32_t(output.size());
    reply.output = std::move(output);
    return reply;
}

} // namespace machine_testing
