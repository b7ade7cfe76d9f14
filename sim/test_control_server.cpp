/*
 * Serves the test-control socket on a thread of its own. The constructor binds the socket under a
 * temporary name, restricts it to the owner, starts listening, renames it into place, makes an
 * eventfd and only then starts the thread. The thread polls that eventfd, the listening socket and
 * every client, accepts only peers of the host's user or root, and answers each message with
 * RunTestControl on that thread, one command at a time, so a blocking command holds up every other
 * client. The destructor signals the eventfd, joins the thread and only then closes and unlinks.
 */
#include "sim/test_control_server.h"

#include "sim/test_control.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim {

namespace {

[[noreturn]] void Fail(const std::string &what)
{
    // errno is read at the throw, which is why callers restore it after cleanup calls that may
    // change it.
    throw std::system_error(errno, std::generic_category(), what);
}

sockaddr_un Address(const std::filesystem::path &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    if (name.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        // Setting ENAMETOOLONG lets the thrown system_error carry a fitting code.
        Fail("test-control socket " + name);
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    return address;
}

// The host's own user, or root, who reaches the user's files anyway (a test that runs the
// host under a user of its own, say).
bool PeerAllowed(int fd)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0
        && (peer.uid == ::geteuid() || peer.uid == 0);
}

} // namespace

TestControlServer::TestControlServer(SimUnitHost &host, std::filesystem::path path)
    : m_host(host)
    , m_path(std::move(path))
{
    // The socket is made under a temporary name, given mode 0600 and only then renamed into
    // place, so that it is never reachable with wider rights.
    std::filesystem::path temporary = m_path;
    temporary += ".new";
    const sockaddr_un address = Address(temporary);
    m_listen = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        Fail("socket");
    ::unlink(temporary.c_str());
    if (::bind(m_listen, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::chmod(temporary.c_str(), 0600) != 0 || ::listen(m_listen, 8) != 0
        || ::rename(temporary.c_str(), m_path.c_str()) != 0) {
        // unlink and close may overwrite errno, so the bind, chmod, listen or rename error is
        // saved and restored before throwing.
        const int error = errno;
        ::unlink(temporary.c_str());
        ::close(m_listen);
        errno = error;
        Fail("test-control socket " + m_path.string());
    }
    m_stop = ::eventfd(0, EFD_CLOEXEC);
    if (m_stop < 0) {
        const int error = errno;
        ::close(m_listen);
        ::unlink(m_path.c_str());
        errno = error;
        Fail("eventfd");
    }
    m_thread = std::thread([this] { serve(); });
}

TestControlServer::~TestControlServer()
{
    const std::uint64_t one = 1;
    // Raising the eventfd counter wakes the poll in serve through its first entry.
    [[maybe_unused]] const ssize_t written = ::write(m_stop, &one, sizeof one);
    // Joining before closing keeps serve from polling closed descriptors; if a command such as
    // `idle` is running, this waits for it.
    m_thread.join();
    ::close(m_stop);
    ::close(m_listen);
    ::unlink(m_path.c_str());
}

void TestControlServer::serve()
{
    std::vector<int> clients;
    // With MSG_TRUNC the receive returns the message's real length even when it exceeds the
    // buffer, so for a 5000-byte message n is 5000, above the 4096 limit, and the client gets an
    // error instead of a cut-off command.
    std::vector<char> buffer(kTestControlMaxLine + 1);
    for (;;) {
        // Rebuilt on every pass because clients are added and removed between polls.
        std::vector<pollfd> entries = {{m_stop, POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (int fd : clients)
            entries.push_back({fd, POLLIN, 0});
        if (::poll(entries.data(), entries.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Stopping wins over any pending client messages.
        if (entries[0].revents != 0)
            break;
        if (entries[1].revents & POLLIN) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0 && PeerAllowed(fd))
                clients.push_back(fd);
            else if (fd >= 0)
                ::close(fd);
        }
        // Entries from index 2 on are the clients; the loop walks this snapshot, so erasing from
        // clients is harmless and a client accepted just now waits for the next poll.
        for (std::size_t i = 2; i < entries.size(); ++i) {
            if (entries[i].revents == 0)
                continue;
            const int fd = entries[i].fd;
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
            std::string answer;
            if (n > ssize_t(kTestControlMaxLine))
                answer = "error line too long";
            else if (n > 0)
                answer = RunTestControl(m_host, std::string_view(buffer.data(), std::size_t(n)));
            // n of zero or less means the peer closed or failed, and nothing is sent; a client
            // whose answer cannot be sent is dropped too.
            if (n <= 0 || ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) {
                ::close(fd);
                std::erase(clients, fd);
            }
        }
    }
    for (int fd : clients)
        ::close(fd);
}

} // namespace sim
