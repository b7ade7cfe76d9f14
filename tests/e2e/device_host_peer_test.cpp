// Who may open a unit: the device host lets in the members of its group as they were when they
// connected (the kernel's record of the peer), and no one else, whatever happens to the peer's
// process between its connect and the host's accept.
#include "tests/e2e/device_host_process.h"

#include "machine/device_channel_frames.h"
#include "tests/support/spare_user.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstring>
#include <optional>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace channel = machine::channel;

// One byte with room for one passed descriptor, as a message header over its own buffers.
struct OneDescriptorMessage {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    char byte = 0;
    iovec io{&byte, 1};
    msghdr header{};

    OneDescriptorMessage()
    {
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
    }
    OneDescriptorMessage(const OneDescriptorMessage &) = delete;
    OneDescriptorMessage &operator=(const OneDescriptorMessage &) = delete;
};

// Connects to `path` in a child process running as `user` with `groups` as its supplementary
// groups, hands the connected socket to this process and ends. The socket, or -1.
int ConnectAs(const std::filesystem::path &path, uid_t user, const std::vector<gid_t> &groups)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const pid_t child = ::fork();
    if (child == 0) {
        // Between fork and exit: system calls only.
        if (!testing_support::BecomeUser(user, gid_t(user), groups))
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            ::_exit(3);
        OneDescriptorMessage message;
        cmsghdr *c = CMSG_FIRSTHDR(&message.header);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
        ::_exit(::sendmsg(pair[1], &message.header, 0) == 1 ? 0 : 4);
    }
    ::close(pair[1]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the connecting child failed (status " << status << ")";
        ::close(pair[0]);
        return -1;
    }
    OneDescriptorMessage message;
    int fd = -1;
    if (::recvmsg(pair[0], &message.header, MSG_CMSG_CLOEXEC) == 1 && CMSG_FIRSTHDR(&message.header))
        std::memcpy(&fd, CMSG_DATA(CMSG_FIRSTHDR(&message.header)), sizeof fd);
    ::close(pair[0]);
    return fd;
}

// The device host's first message on a connection: its answer to the open, or nothing when it
// closed the connection instead.
std::optional<channel::Reply> FirstReply(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 30000) != 1)
        return std::nullopt;
    std::vector<std::uint8_t> buffer(channel::kMaxFrameSize);
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0)
        return std::nullopt;
    return channel::DecodeReply(std::span(buffer).first(std::size_t(n))).frame;
}

class DeviceHostPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_user = testing_support::SpareUser();
        if (!m_user)
            GTEST_SKIP() << "starting the host and its clients as users of their own needs root";
        // Another id for the clients, out of the range where other tests' hosts run.
        m_client = *m_user + 500'000'000u;
        ASSERT_EQ(::chmod(m_temp.path().toLocal8Bit().constData(), 0711), 0);
        std::filesystem::create_directories(folder());
        ASSERT_TRUE(testing_support::GiveTo(folder(), *m_user));
        e2e::DeviceHostOptions options;
        options.user = m_user;
        m_host = std::make_unique<e2e::DeviceHostProcess>(folder(), QStringList{"USB1"}, options);
        ASSERT_TRUE(m_host->started()) << m_host->output().toStdString();
    }

    std::filesystem::path folder() const { return std::filesystem::path(m_temp.path().toStdString()) / "dev"; }
    std::filesystem::path socket() const { return channel::DevicePath(folder(), "USB1"); }

    testing_support::TempFolder m_temp;
    std::optional<uid_t> m_user;
    uid_t m_client = 0;
    std::unique_ptr<e2e::DeviceHostProcess> m_host;
};

TEST_F(DeviceHostPeerTest, AMemberOfTheHostsGroupIsLetInAsItConnectedEvenWhenItHasEndedSince)
{
    // The host accepts only once the client has connected, handed its socket over and ended.
    ASSERT_EQ(::kill(m_host->processId(), SIGSTOP), 0);
    const int fd = ConnectAs(socket(), m_client, {gid_t(*m_user)});
    ASSERT_EQ(::kill(m_host->processId(), SIGCONT), 0);
    ASSERT_GE(fd, 0);
    const auto reply = FirstReply(fd);
    ::close(fd);
    ASSERT_TRUE(reply) << m_host->output().toStdString();
    EXPECT_EQ(reply->kind, channel::FrameKind::Create);
    EXPECT_TRUE(machine::NT_SUCCESS(reply->status)) << std::hex << reply->status;
}

TEST_F(DeviceHostPeerTest, AnyoneElseIsRefusedEvenWhereTheSocketLetsThemConnect)
{
    // Modes opened up so that only the host's own check stands in the way.
    ASSERT_EQ(::chmod(folder().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(socket().c_str(), 0666), 0);
    const int fd = ConnectAs(socket(), m_client, {});
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(FirstReply(fd));
    ::close(fd);
    EXPECT_TRUE(m_host->running());
}

} // namespace
