// The machine's serial port and TCP/IP link against real peers: a pseudo-terminal and
// loopback sockets.
#include "datasources/aux_port.h"
#include "datasources/tcp_port.h"
#include "machine/machine_norq3.h"
#include "model/program_messages.h"
#include "platform/ui_bridge.h"
#include "tests/machine/port_peers.h"
#include "tests/support/model_fakes.h"
#include "tests/support/recording_dialogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace machine;
using namespace machine_testing;
using namespace std::chrono_literals;

namespace {

// Client settings for a loopback peer: host 0 makes the machine connect out, unlike host 1 in the
// server test, and ascii is set to 1.
datasources::TcpPortSettings ClientOf(int port)
{
    datasources::TcpPortSettings settings;
    settings.hostName = QStringLiteral("127.0.0.1");
    settings.port = std::int16_t(port);
    settings.host = 0;
    settings.ascii = 1;
    return settings;
}

class MachinePortsTest : public ::testing::Test {
protected:
    // Closes both ports so that no background read outlives the test.
    ~MachinePortsTest() override { m_machine.Close(); }

    // A byte read on a thread of its own, as a job thread reads it.
    std::future<int> readByteAsync()
    {
        // Passes the machine's port stop token, which Abort and Close use to end a waiting read.
        return std::async(std::launch::async, [this] {
            return m_machine.AuxPort()->ReadByte(m_machine.PortStopToken());
        });
    }

    std::future<QString> readTextAsync(int n)
    {
        // Reads n characters from the TCP link on a thread of its own; the text is empty when the
        // read is stopped.
        return std::async(std::launch::async, [this, n] {
            QString text;
            m_machine.TcpPort()->Read(text, n, m_machine.PortStopToken());
            return text;
        });
    }

    testing_support::RecordingDialogs m_dialogs{platform::IDIGNORE};
    platform::UiBridge m_bridge;
    testing_support::IgnoringWindow m_window;
    model::ProgramMessages m_messages{m_bridge, m_window};
    CMachineNorq3 m_machine{&m_messages, "USB1", 7};
};

TEST_F(MachinePortsTest, SerialPortIsOpenedAndReplacedByANewOne)
{
    datasources::AuxPortSettings settings;
    settings.port = 1;
    settings.baud = 3;
    Pty first;
    // Opens the pseudo-terminal's device path, and the test writes to it through the master end.
    ASSERT_TRUE(m_machine.OpenAuxPortDevice(first.path(), settings));
    const auto firstPort = m_machine.AuxPort();
    ASSERT_TRUE(firstPort && firstPort->IsOpen());
    WriteAll(first.master(), "A");
    auto got = readByteAsync();
    ASSERT_EQ(got.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(got.get(), 'A');

    Pty second;
    ASSERT_TRUE(m_machine.OpenAuxPortDevice(second.path(), settings));
    EXPECT_FALSE(firstPort->IsOpen()) << "the replaced port is closed";
    ASSERT_NE(m_machine.AuxPort(), firstPort);
    WriteAll(second.master(), "B");
    got = readByteAsync();
    ASSERT_EQ(got.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(got.get(), 'B');

    // Port 0 is no port: the machine holds a closed one and says so.
    settings.port = 0;
    // OpenAuxPort reports success even though the port it holds is closed.
    EXPECT_TRUE(m_machine.OpenAuxPort(&settings));
    EXPECT_FALSE(m_machine.AuxPort()->IsOpen());
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('\n').toStdString();
}

TEST_F(MachinePortsTest, SerialPortThatCannotOpenFailsWithAnAlert)
{
    datasources::AuxPortSettings settings;
    settings.port = 1;
    // A path that cannot be opened fails with one alert, yet AuxPort still returns a port object,
    // closed.
    EXPECT_FALSE(m_machine.OpenAuxPortDevice(QStringLiteral("/nonexistent/tty"), settings));
    EXPECT_FALSE(m_machine.AuxPort()->IsOpen());
    EXPECT_EQ(m_dialogs.messages().size(), 1);
}

TEST_F(MachinePortsTest, TcpClientConnectsAndIsReplacedByANewLink)
{
    const Fd firstServer = BindLoopback(true);
    // BoundPort gives the port number the listening socket was bound to.
    auto settings = ClientOf(BoundPort(firstServer.get()));
    ASSERT_TRUE(m_machine.OpenTcp(&settings));
    const auto firstLink = m_machine.TcpPort();
    // The read starts before the peer is accepted and waits for two characters.
    auto got = readTextAsync(2);
    const Fd firstPeer = Accept(firstServer);
    ASSERT_GE(firstPeer.get(), 0);
    WriteAll(firstPeer.get(), "xy");
    ASSERT_EQ(got.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(got.get(), QStringLiteral("xy"));

    const Fd secondServer = BindLoopback(true);
    settings = ClientOf(BoundPort(secondServer.get()));
    ASSERT_TRUE(m_machine.OpenTcp(&settings));
    EXPECT_FALSE(firstLink->IsConnected()) << "the replaced link is closed";
    // Reading zero bytes shows that the peer saw the connection close.
    EXPECT_EQ(ReadBytes(firstPeer.get(), 1), QByteArray()) << "the old peer sees the end";
    got = readTextAsync(1);
    const Fd secondPeer = Accept(secondServer);
    ASSERT_GE(secondPeer.get(), 0);
    WriteAll(secondPeer.get(), "z");
    ASSERT_EQ(got.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(got.get(), QStringLiteral("z"));
}

TEST_F(MachinePortsTest, TcpServerListensAtOnce)
{
    datasources::TcpPortSettings settings;
    // FreePort supplies an unused port, and host 1 makes the machine listen on it.
    settings.port = std::int16_t(FreePort());
    settings.host = 1;
    ASSERT_TRUE(m_machine.OpenTcp(&settings));
    // Nothing reads yet: the server end takes the connection by itself.
    const Fd peer = ConnectTo(std::uint16_t(settings.port));
    ASSERT_GE(peer.get(), 0);
    WriteAll(peer.get(), "ok");
    auto got = readTextAsync(2);
    ASSERT_EQ(got.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(got.get(), QStringLiteral("ok"));
}

TEST_F(MachinePortsTest, AbortReleasesJobThreadsWaitingOnEitherPort)
{
    Pty pty;
    datasources::AuxPortSettings aux;
    aux.port = 1;
    ASSERT_TRUE(m_machine.OpenAuxPortDevice(pty.path(), aux));
    const Fd server = BindLoopback(true);
    auto tcp = ClientOf(BoundPort(server.get()));
    ASSERT_TRUE(m_machine.OpenTcp(&tcp));

    auto byte = readByteAsync();
    auto text = readTextAsync(1);
    const Fd peer = Accept(server);
    // Both reads are still waiting: the aux read is given 100 ms to show it, and the TCP read is
    // only polled.
    EXPECT_EQ(byte.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(text.wait_for(0ms), std::future_status::timeout);

    m_machine.Abort(); // no controller is open: the ports are released all the same
    ASSERT_EQ(byte.wait_for(30s), std::future_status::ready);
    // A stopped aux read returns kReadStop instead of a byte.
    EXPECT_EQ(byte.get(), datasources::CAuxPort::kReadStop);
    ASSERT_EQ(text.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(text.get(), QString());

    // The next job reads again.
    m_machine.StartJob();
    // After StartJob, reads run again, and the byte written now is returned normally.
    WriteAll(pty.master(), "C");
    byte = readByteAsync();
    ASSERT_EQ(byte.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(byte.get(), 'C');
}

TEST_F(MachinePortsTest, CloseClosesBothPorts)
{
    Pty pty;
    datasources::AuxPortSettings aux;
    aux.port = 1;
    ASSERT_TRUE(m_machine.OpenAuxPortDevice(pty.path(), aux));
    const Fd server = BindLoopback(true);
    auto tcp = ClientOf(BoundPort(server.get()));
    ASSERT_TRUE(m_machine.OpenTcp(&tcp));
    auto text = readTextAsync(1);
    const Fd peer = Accept(server);

    // Like Abort, Close ends the pending TCP read with empty text.
    m_machine.Close();
    ASSERT_EQ(text.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(text.get(), QString());
    EXPECT_FALSE(m_machine.AuxPort()->IsOpen());
    EXPECT_FALSE(m_machine.TcpPort()->IsConnected());
    // The peer reads end of stream.
    EXPECT_EQ(ReadBytes(peer.get(), 1), QByteArray());
}

TEST(MachineBasePortsTest, AMachineWithoutPortsRefusesThem)
{
    testing_support::RecordingDialogs dialogs;
    platform::UiBridge bridge;
    testing_support::IgnoringWindow window;
    model::ProgramMessages messages{bridge, window};
    // A bare CMachineBase named Base, which has no port support.
    CMachineBase machine(&messages, "Base");
    datasources::AuxPortSettings aux;
    datasources::TcpPortSettings tcp;
    EXPECT_FALSE(machine.OpenAuxPort(&aux));
    EXPECT_FALSE(machine.OpenTcp(&tcp));
    EXPECT_EQ(machine.AuxPort(), nullptr);
    EXPECT_EQ(machine.TcpPort(), nullptr);
    // Its stop token has no stop state, so no stop can ever be requested through it.
    EXPECT_FALSE(machine.PortStopToken().stop_possible());
}

} // namespace
