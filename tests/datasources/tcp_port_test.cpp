// The TCP/IP link against real loopback peers.
#include "datasources/link_text.h"
#include "datasources/port_transfer.h"
#include "datasources/system_error_text.h"
#include "datasources/tcp_port.h"
#include "model/debug_log.h"
#include "platform/unique_fd.h"
#include "tests/support/wait_for.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace datasources {
namespace {

using namespace std::chrono_literals;

// A socket the test owns.
using Fd = platform::UniqueFd;

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    return address;
}

// Reads back the port bind assigned; the getsockname result is not checked, so a failure leaves
// the zeroed address and yields 0.
int BoundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

// A loopback socket bound to a port the system picked; listening when asked.
Fd BindLoopback(bool listening)
{
    // Both expectations record a failure but let the test go on with whatever socket came back;
    // the backlog of 4 exceeds any test's pending connections.
    Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Loopback(0);
    EXPECT_EQ(bind(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    if (listening) {
        EXPECT_EQ(listen(fd.get(), 4), 0);
    }
    return fd;
}

// A port nobody listens on: the system picks it, the test lets it go.
int FreePort()
{
    // The temporary socket closes at the end of this expression, so the returned port is bound by
    // nobody when the caller uses it.
    return BoundPort(BindLoopback(false).get());
}

Fd Accept(const Fd &listening)
{
    // Waits at most 30 seconds for a pending connection and hands back an empty Fd on timeout, so
    // a test that finds no peer fails instead of blocking in accept.
    pollfd p{listening.get(), POLLIN, 0};
    if (poll(&p, 1, 30000) != 1)
        return Fd();
    Fd fd(accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
    const int on = 1;
    // Nagle is turned off so small sends, down to single bytes, leave at once instead of being
    // held back and merged.
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Connects to the link's server end, waiting up to 30 seconds for it to listen.
Fd ConnectTo(int port)
{
    // The link's listener comes up on its own thread, so connecting is retried every 20 ms with a
    // fresh socket each time until the deadline.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_in address = Loopback(port);
        if (connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
            const int on = 1;
            setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return fd;
        }
        std::this_thread::sleep_for(20ms);
    }
    return Fd();
}

// Loops because send may accept fewer bytes than offered; MSG_NOSIGNAL turns a vanished peer into
// an error return instead of SIGPIPE, and any error or zero return drops the rest silently.
void Send(const Fd &fd, QByteArrayView bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n = send(fd.get(), bytes.data() + at, std::size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        at += n;
    }
}

// Collects up to count bytes and stops early on 30 seconds of silence, an error or an orderly
// close; each recv asks for no more than is still wanted, so nothing past count is consumed, e.g.
// count 3 reads min(512, 3).
QByteArray Receive(const Fd &fd, qsizetype count)
{
    QByteArray bytes;
    while (bytes.size() < count) {
        pollfd p{fd.get(), POLLIN, 0};
        if (poll(&p, 1, 30000) != 1)
            break;
        char buffer[512];
        const ssize_t n = recv(fd.get(), buffer, std::min<std::size_t>(sizeof buffer, std::size_t(count - bytes.size())), 0);
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    return bytes;
}

// Keeps the debug lines written while it lives.
class DebugLines : public model::DebugLogSink {
public:
    // Log lines arrive from the port's own threads while the test thread counts them, hence the
    // mutex; the second argument is ignored.
    void AddLine(const QString &line, int) override
    {
        const std::lock_guard lock(m_mutex);
        m_lines.append(line.mid(9)); // without the time
    }
    // Counts stored lines that begin with the given text, under the same lock as AddLine.
    int Count(QStringView start) const
    {
        const std::lock_guard lock(m_mutex);
        int count = 0;
        for (const QString &line : m_lines)
            count += line.startsWith(start) ? 1 : 0;
        return count;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

class ScopedDebugLines {
public:
    // Members initialize in declaration order, so m_lines exists before it is handed to
    // SetDebugLogSink; the destructor puts the previous sink back.
    ScopedDebugLines() : m_lines(std::make_shared<DebugLines>()), m_previous(model::SetDebugLogSink(m_lines)) {}
    ~ScopedDebugLines() { model::SetDebugLogSink(m_previous); }
    const DebugLines &lines() const { return *m_lines; }

private:
    std::shared_ptr<DebugLines> m_lines;
    std::shared_ptr<model::DebugLogSink> m_previous;
};

// Runs a blocking get on its own thread so the test can act as the peer; the port is captured by
// reference and must outlive the future, and the pair holds the remaining count and the value.
std::future<std::pair<int, QString>> GetAsync(CTcpPort &port, QString format, std::stop_token stop)
{
    return std::async(std::launch::async, [&port, format, stop] {
        TcpPortSource source(port, stop);
        QString value;
        platform::UserMessages messages;
        const int remaining = GetFromSource(value, format, source, messages);
        return std::make_pair(remaining, value);
    });
}

// A true flag decodes UTF-8 and false decodes little-endian UTF-16; each decoder keeps the
// incomplete tail of one receive and completes it with the next.
TEST(LinkTextTest, DecodesAcrossReceivesAndStopsAtNul)
{
    LinkTextDecoder ascii(true);
    EXPECT_EQ(ascii.Decode("A\xC3\xA9"), QStringLiteral(u"Aé"));
    // A character split between two receives is completed by the next one.
    EXPECT_EQ(ascii.Decode("x\xE2\x82"), QStringLiteral("x"));
    EXPECT_EQ(ascii.Decode("\xAC" "y"), QStringLiteral(u"€y"));
    // Only the first two bytes of a four-byte character: nothing comes out until the next call
    // supplies the rest.
    EXPECT_EQ(ascii.Decode("\xF0\x9F"), QString());
    EXPECT_EQ(ascii.Decode("\x98\x80"), QStringLiteral(u"\U0001F600"));
    // A NUL ends the receive: the rest and an incomplete character are dropped.
    EXPECT_EQ(ascii.Decode(QByteArrayView("ab\0cd\xC3", 6)), QStringLiteral("ab"));
    // The held lead byte was dropped at the NUL, so this lone continuation byte becomes the
    // replacement character.
    EXPECT_EQ(ascii.Decode("\xA9z"), QStringLiteral(u"\uFFFDz"));
    // A byte order mark is passed through as a character, not stripped.
    EXPECT_EQ(ascii.Decode("\xEF\xBB\xBFq"), QStringLiteral(u"\uFEFFq"));

    LinkTextDecoder utf16(false);
    EXPECT_EQ(utf16.Decode(QByteArrayView("A\0B\0", 4)), QStringLiteral("AB"));
    // With three bytes the odd trailing byte is held, so only "C" comes out.
    EXPECT_EQ(utf16.Decode(QByteArrayView("C\0D", 3)), QStringLiteral("C"));
    // The halves of a surrogate pair are characters of the queue of their own.
    const QString pair = utf16.Decode(QByteArrayView("\0=\xD8", 3));
    EXPECT_EQ(pair + utf16.Decode(QByteArrayView("\x00\xDE", 2)), QStringLiteral(u"D\U0001F600"));
    // A NUL code unit ends the receive, so "F" is dropped and nothing is held.
    EXPECT_EQ(utf16.Decode(QByteArrayView("E\0\0\0F\0", 6)), QStringLiteral("E"));
    EXPECT_EQ(utf16.Decode(QByteArrayView("G\0", 2)), QStringLiteral("G"));

    // In ascii mode the text goes out as UTF-8, two one-byte letters plus two bytes for é; UTF-16
    // mode gives two bytes each.
    EXPECT_EQ(EncodeLinkText(u"abé", true).size(), 4);
    EXPECT_EQ(EncodeLinkText(u"abé", false), QByteArray("a\0b\0\xE9\0", 6));
}

class TcpPortTest : public ::testing::Test {
protected:
    std::stop_source m_stop;
};

TEST_F(TcpPortTest, ClientTakesAValueSentOneByteAtATime)
{
    const Fd listening = BindLoopback(true);
    // The link is the client here and connects to the test's listener, which Accept then takes.
    CTcpPort port(BoundPort(listening.get()), QStringLiteral("127.0.0.1"), false, true);
    // The get drops the literal "VIN:" prefix and takes characters up to the carriage return,
    // which is not part of the value.
    auto result = GetAsync(port, QStringLiteral("VIN:*^M"), m_stop.get_token());
    const Fd peer = Accept(listening);
    ASSERT_GE(peer.get(), 0);
    // A short pause after each byte makes separate receives likely, so the get must join the value
    // across many reads.
    for (const char c : QByteArrayView("VIN:1M8GDM9AXKP042788\r")) {
        Send(peer, QByteArrayView(&c, 1));
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(result.get(), std::make_pair(0, QStringLiteral("1M8GDM9AXKP042788")));
    EXPECT_TRUE(port.IsConnected());

    // Puts travel the other way: UTF-8 in ascii mode.
    TcpPortSink sink(port, m_stop.get_token());
    platform::UserMessages messages;
    // PutToSink returns 0 and reports nothing; in ascii mode é becomes two bytes, so three bytes
    // reach the peer.
    EXPECT_EQ(PutToSink(u"é1", u"*", sink, messages), 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Receive(peer, 3), QByteArray("\xC3\xA9" "1"));
}

TEST_F(TcpPortTest, ServerTakesUtf16SplitAcrossReceives)
{
    // The link listens on a port that was free a moment ago, and it decodes UTF-16.
    CTcpPort port(FreePort(), QString(), true, false, true);
    ASSERT_TRUE(port.StartListenThread());
    // A second start while the listener runs returns false.
    EXPECT_FALSE(port.StartListenThread());
    // ListeningPort stays 0 until the listener thread is up, so connecting earlier could miss it.
    ASSERT_TRUE(testing_support::WaitFor([&] { return port.ListeningPort() != 0; }));
    const Fd peer = ConnectTo(port.ListeningPort());
    ASSERT_GE(peer.get(), 0);

    const QString text = QStringLiteral(u"Grüße €\U0001F600!");
    const QByteArray bytes = EncodeLinkText(text, false);
    std::jthread sender([&] {
        // Every piece ends inside a character.
        for (qsizetype at = 0; at < bytes.size(); at += 3) {
            Send(peer, bytes.sliced(at, std::min<qsizetype>(3, bytes.size() - at)));
            std::this_thread::sleep_for(5ms);
        }
    });
    QString read;
    // Read counts UTF-16 units, so the emoji counts as two of text.size().
    ASSERT_EQ(port.Read(read, int(text.size()), m_stop.get_token()), text.size());
    EXPECT_EQ(read, text);

    // Write returns bytes sent: three characters at two bytes each give 6.
    EXPECT_EQ(port.Write(u"abé", m_stop.get_token()), 6);
    EXPECT_EQ(Receive(peer, 6), QByteArray("a\0b\0\xE9\0", 6));
    int error = 0;
    // An empty write sends nothing, returns 0 and reports ENODATA through the optional error
    // out-parameter.
    EXPECT_EQ(port.Write(u"", m_stop.get_token(), &error), 0);
    EXPECT_EQ(error, ENODATA);
}

TEST_F(TcpPortTest, ReadWaitsForTheNextConnectionWhenThePeerDrops)
{
    // Installed before the port exists, so lines from all of its threads are captured.
    ScopedDebugLines log;
    const Fd listening = BindLoopback(true);
    CTcpPort port(BoundPort(listening.get()), QStringLiteral("127.0.0.1"), false, true);
    auto result = GetAsync(port, QStringLiteral("VIN:*^M"), m_stop.get_token());
    {
        const Fd first = Accept(listening);
        ASSERT_GE(first.get(), 0);
        Send(first, "VIN:1M8G");
        // Waits until the queue is drained and the log shows the last sent character 'G' consumed,
        // so the first connection closes at the end of this block only after all of "VIN:1M8G" was
        // taken.
        ASSERT_TRUE(testing_support::WaitFor([&] { return port.QueuedCount() == 0 && log.lines().Count(u"read complete (1) 'G'") == 1; }));
    }
    // The client connects again and the read goes on with the new connection.
    const Fd second = Accept(listening);
    ASSERT_GE(second.get(), 0);
    Send(second, "DM9AXKP042788\r");
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(result.get(), std::make_pair(0, QStringLiteral("1M8GDM9AXKP042788")));
    EXPECT_GE(log.lines().Count(u"Connection closed, exit read thread"), 1);
}

TEST_F(TcpPortTest, ClientWithoutServerTriesAgainUntilStopped)
{
    ScopedDebugLines log;
    // The client targets a port with no listener, so every connection attempt fails.
    CTcpPort port(FreePort(), QStringLiteral("127.0.0.1"), false, true);
    // Taken before the first attempt can start, so that however late this thread runs, the time
    // until the second attempt holds the whole connection wait.
    const auto start = std::chrono::steady_clock::now();
    auto result = GetAsync(port, QStringLiteral("*^M"), m_stop.get_token());
    // Two "connect returned" lines mean the second attempt has started.
    ASSERT_TRUE(testing_support::WaitFor([&] { return log.lines().Count(u"connect returned") >= 2; }));
    // The next attempt waits for the end of the 3-second connection wait.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2500ms);
    // Failed connections do not end the get; it keeps trying until stopped.
    EXPECT_EQ(result.wait_for(100ms), std::future_status::timeout);
    m_stop.request_stop();
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    // The stopped get examined nothing, so all 255 of its capacity remain and the value is empty.
    EXPECT_EQ(result.get(), std::make_pair(255, QString()));
    EXPECT_GE(log.lines().Count(u"connection aborted"), 1);

    // A put that is stopped before the connection is there fails and is reported.
    TcpPortSink sink(port, m_stop.get_token());
    platform::UserMessages messages;
    EXPECT_EQ(PutToSink(u"abc", u"*", sink, messages), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Put Com Error:") + GetSystemErrorText(ECANCELED));
}

TEST_F(TcpPortTest, PortZeroIsNoLink)
{
    // Default settings give port 0, so no listener starts, no connection comes, reads return 0 at
    // once and puts report ENOTCONN.
    CTcpPort port(TcpPortSettings{});
    EXPECT_FALSE(port.StartListenThread());
    EXPECT_FALSE(port.WaitForConnection(m_stop.get_token()));
    QString text;
    EXPECT_EQ(port.Read(text, 3, m_stop.get_token()), 0);
    TcpPortSink sink(port, m_stop.get_token());
    platform::UserMessages messages;
    EXPECT_EQ(PutToSink(u"abc", u"*", sink, messages), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Put Com Error:") + GetSystemErrorText(ENOTCONN));
    EXPECT_EQ(port.Read(text, 0, m_stop.get_token()), 0);
}

TEST_F(TcpPortTest, FloodIsReadWholeWithABoundedQueue)
{
    CTcpPort port(FreePort(), QString(), true, true, true);
    ASSERT_TRUE(port.StartListenThread());
    ASSERT_TRUE(testing_support::WaitFor([&] { return port.ListeningPort() != 0; }));
    const Fd peer = ConnectTo(port.ListeningPort());
    ASSERT_GE(peer.get(), 0);
    // Ten MiB in 64 KiB pieces; each byte is 'a' plus its offset modulo 26, so the reader can
    // check every character against its position.
    constexpr qsizetype kTotal = 10 * 1024 * 1024;
    std::jthread sender([&] {
        QByteArray chunk(64 * 1024, Qt::Uninitialized);
        for (qsizetype at = 0; at < kTotal; at += chunk.size()) {
            for (qsizetype i = 0; i < chunk.size(); ++i)
                chunk[i] = char('a' + (at + i) % 26);
            Send(peer, chunk);
        }
    });
    std::size_t most = 0;
    qsizetype read = 0;
    bool same = true;
    QString text;
    while (read < kTotal && same) {
        // The queue size is sampled before each read; the limit checked below lets it exceed
        // kQueueLimit by at most one receive of kReceiveSize.
        most = std::max(most, port.QueuedCount());
        const int n = int(std::min<qsizetype>(64 * 1024, kTotal - read));
        ASSERT_EQ(port.Read(text, n, m_stop.get_token()), n);
        // The first mismatch clears `same` and ends both loops, and the failure message then
        // reports the offset reached.
        for (qsizetype i = 0; i < n && same; ++i)
            same = text[i] == QChar(char16_t(u'a' + (read + i) % 26));
        read += n;
    }
    EXPECT_TRUE(same) << "at " << read;
    EXPECT_EQ(read, kTotal);
    EXPECT_LE(most, CTcpPort::kQueueLimit + CTcpPort::kReceiveSize);
}

TEST_F(TcpPortTest, CloseFromTwoThreadsIsSafe)
{
    // Five rounds reuse one port object, so each round also checks that listening and connecting
    // work again after Close.
    CTcpPort port(FreePort(), QString(), true, true, true);
    for (int round = 0; round < 5; ++round) {
        // Start is called inside the wait: after Close the listener may need starting again, and a
        // call while it runs only returns false.
        ASSERT_TRUE(testing_support::WaitFor([&] {
            port.StartListenThread();
            return port.ListeningPort() != 0;
        }));
        const Fd peer = ConnectTo(port.ListeningPort());
        ASSERT_GE(peer.get(), 0);
        // Confirms the port has taken the peer before the reader begins, so Close finds a live
        // connection.
        ASSERT_TRUE(port.WaitForConnection(m_stop.get_token()));
        std::stop_source stop;
        // The reader has its own stop source so it can be ended without stopping m_stop for later
        // rounds.
        auto reader = std::async(std::launch::async, [&] {
            QString text;
            return port.Read(text, 1, stop.get_token());
        });
        std::atomic<bool> go{false};
        // Both closers spin on the flag so their Close calls start as close together as possible.
        auto closer = [&] {
            while (!go) {
            }
            port.Close();
        };
        std::jthread a(closer);
        std::jthread b(closer);
        go = true;
        a.join();
        b.join();
        EXPECT_FALSE(port.IsConnected());
        // The reader went back to waiting for a connection; only its stop ends it.
        EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout);
        stop.request_stop();
        ASSERT_EQ(reader.wait_for(30s), std::future_status::ready);
        // A read ended by its stop returns 0 characters.
        EXPECT_EQ(reader.get(), 0);
        // The peer sees an orderly close and no data.
        EXPECT_EQ(Receive(peer, 1), QByteArray());
    }
}

} // namespace
} // namespace datasources
