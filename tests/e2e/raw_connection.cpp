/*
 * Opens a sequenced-packet connection to one unit's socket and trades whole frames with it, so a
 * test can send headers and lengths the channel client would never build; Frame composes such
 * requests and receive decodes what comes back.
 */
#include "tests/e2e/raw_connection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace e2e {

namespace channel = machine::channel;

RawConnection::RawConnection(const std::filesystem::path &path)
{
    // SOCK_SEQPACKET keeps message boundaries, so each recv below yields exactly one frame.
    m_fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and at most its size minus one bytes are copied, so sun_path always
    // ends in a zero; a longer path is cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const auto created = receive();
    EXPECT_TRUE(created && created->kind == channel::FrameKind::Create && machine::NT_SUCCESS(created->status));
}

RawConnection::~RawConnection()
{
    ::close(m_fd);
}

bool RawConnection::send(const std::vector<std::uint8_t> &frame)
{
    // MSG_NOSIGNAL turns a write to a socket the host has closed into a failed call instead of a
    // SIGPIPE that would end the test process.
    return ::send(m_fd, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
}

std::optional<channel::Reply> RawConnection::receive(std::chrono::milliseconds patience)
{
    pollfd entry{m_fd, POLLIN, 0};
    if (::poll(&entry, 1, int(patience.count())) != 1)
        return std::nullopt;
    std::vector<std::uint8_t> buffer(channel::kMaxFrameSize);
    const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
    if (n <= 0)
        return std::nullopt;
    auto decoded = channel::DecodeReply(std::span(buffer).first(std::size_t(n)));
    EXPECT_EQ(decoded.error, channel::FrameError::None);
    return decoded.frame;
}

bool RawConnection::closedByHost() const
{
    pollfd entry{m_fd, POLLRDHUP, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLHUP | POLLRDHUP)) != 0;
}

std::vector<std::uint8_t> Frame(std::uint32_t kind, std::uint32_t id, std::uint32_t a, std::uint32_t b,
                                std::size_t payload, std::optional<std::uint32_t> length)
{
    std::vector<std::uint8_t> bytes(channel::kHeaderSize + payload, 0);
    machine::le::PutU32(bytes, 0, kind);
    machine::le::PutU32(bytes, 4, id);
    machine::le::PutU32(bytes, 8, a);
    machine::le::PutU32(bytes, 12, b);
    // With payload 4 and no override the field reads 4; passing a length of 100 lets a test claim
    // 100 bytes while only 4 follow the header.
    machine::le::PutU32(bytes, 16, length.value_or(std::uint32_t(payload)));
    return bytes;
}

} // namespace e2e
