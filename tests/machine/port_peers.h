#pragma once

// The real peers of a machine's ports in tests: a pseudo-terminal for the serial port and
// loopback sockets for the TCP/IP link.

#include "platform/unique_fd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace machine_testing {

// A descriptor the test owns.
using Fd = platform::UniqueFd;

// Writes all of `bytes` to `fd` (a pty master or a socket).
inline void WriteAll(int fd, QByteArrayView bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + at, std::size_t(bytes.size() - at), MSG_NOSIGNAL);
        const ssize_t written = n < 0 && errno == ENOTSOCK
                                    ? write(fd, bytes.data() + at, std::size_t(bytes.size() - at))
                                    : n;
        ASSERT_GT(written, 0) << strerror(errno);
        at += written;
    }
}

// Reads `count` bytes from `fd`, waiting up to 30 seconds; fewer when the peer closes or the
// time runs out.
inline QByteArray ReadBytes(int fd, qsizetype count)
{
    QByteArray bytes;
    while (bytes.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 30000) != 1)
            break;
        char buffer[512];
        const ssize_t n = read(fd, buffer, std::min<std::size_t>(sizeof buffer, std::size_t(count - bytes.size())));
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    return bytes;
}

// A raw pseudo-terminal pair: the port opens the slave by its path, the test speaks through
// the master. The test keeps a slave descriptor open so that bytes written before the port
// opens stay buffered.
class Pty {
public:
    Pty()
    {
        char name[128] = {};
        termios raw{};
        cfmakeraw(&raw);
        int master = -1;
        int slave = -1;
        if (openpty(&master, &slave, name, &raw, nullptr) != 0)
            ADD_FAILURE() << "openpty: " << strerror(errno);
        m_master = Fd(master);
        m_slave = Fd(slave);
        m_path = QString::fromLocal8Bit(name);
    }

    const QString &path() const { return m_path; }
    int master() const { return m_master.get(); }

private:
    Fd m_master;
    Fd m_slave;
    QString m_path;
};

inline sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    return address;
}

inline int BoundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

// A loopback socket on a port the system picked; listening when asked.
inline Fd BindLoopback(bool listening)
{
    Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Loopback(0);
    EXPECT_EQ(bind(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    if (listening) {
        EXPECT_EQ(listen(fd.get(), 4), 0);
    }
    return fd;
}

// A port nobody listens on: the system picks it, the test lets it go.
inline int FreePort()
{
    return BoundPort(BindLoopback(false).get());
}

// The next connection on `listening`, waiting up to 30 seconds (an invalid Fd when none came).
inline Fd Accept(const Fd &listening)
{
    pollfd p{listening.get(), POLLIN, 0};
    if (poll(&p, 1, 30000) != 1)
        return Fd();
    return Fd(accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

// Connects to a server end on the loopback address, waiting up to 30 seconds for it to listen.
inline Fd ConnectTo(int port)
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_in address = Loopback(port);
        if (connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            return fd;
        std::this_thread::sleep_for(20ms);
    }
    return Fd();
}

} // namespace machine_testing
