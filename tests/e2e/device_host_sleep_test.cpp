// The device host follows the system to sleep and back as the login manager announces it: a
// real `kavelusbd --sim` against a fake login manager on a private bus. While the system sleeps
// the units hold their transfers; once it is awake they go on.
#include "tests/e2e/device_host_process.h"

#include "machine/command_set.h"
#include "machine/device_channel_frames.h"
#include "machine/motion_record.h"
#include "platform/device_channel.h"
#include "platform/event.h"
#include "sim/test_control_client.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_for.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using namespace machine;
using platform::DeviceChannel;
using sim::AnswerField;

using testing_support::kWaitPatience;
using testing_support::WaitFor;

// A login manager on a private bus: hands out inhibitor locks (the write end of a pipe whose
// read end it keeps, so it sees when a lock is let go) and announces sleep and resume. It
// answers on a thread of its own.
class FakeLoginManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~FakeLoginManager() override
    {
        for (const Lock &lock : m_locks)
            ::close(lock.readEnd);
    }

    int locksTaken() const
    {
        std::lock_guard guard(m_mutex);
        return int(m_locks.size());
    }

    // Whether the holder of the lock handed out `index`th has let it go.
    bool released(int index) const
    {
        std::lock_guard guard(m_mutex);
        pollfd entry{m_locks.at(std::size_t(index)).readEnd, POLLIN, 0};
        return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP);
    }

    // What the lock handed out `index`th was asked for, as "what/mode".
    QString kind(int index) const
    {
        std::lock_guard guard(m_mutex);
        return m_locks.at(std::size_t(index)).kind;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &, const QString &, const QString &mode)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return {};
        QDBusUnixFileDescriptor lock(ends[1]);
        ::close(ends[1]);
        std::lock_guard guard(m_mutex);
        m_locks.push_back({ends[0], what + u'/' + mode});
        return lock;
    }

private:
    struct Lock {
        int readEnd;
        QString kind;
    };
    mutable std::mutex m_mutex;
    std::vector<Lock> m_locks;
};

class DeviceHostSleepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        m_daemon = std::make_unique<testing_support::ChildProcess>(
            daemon.toStdString(), std::vector<std::string>{"--session", "--nofork", "--nopidfile", "--print-address=1",
                                                           "--address=unix:path=" + m_temp.filePath("bus").toStdString()});
        ASSERT_TRUE(m_daemon->started());
        while (m_daemon->output().find('\n') == std::string::npos)
            ASSERT_TRUE(m_daemon->waitForOutput(std::chrono::seconds(10)) && m_daemon->running())
                << "the bus did not start: " << m_daemon->output();
        const std::string &said = m_daemon->output();
        m_address = QString::fromStdString(said.substr(0, said.find('\n'))).trimmed();

        m_managerThread.start();
        m_manager->moveToThread(&m_managerThread);
        QDBusConnection service = bus();
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/login1"), m_manager.get(),
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));
    }

    void TearDown() override
    {
        m_host.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("login-manager"));
        m_managerThread.quit();
        m_managerThread.wait();
        if (m_daemon && m_daemon->running()) {
            m_daemon->signal(SIGTERM);
            m_daemon->wait(std::chrono::seconds(30));
        }
    }

    QDBusConnection bus() const { return QDBusConnection::connectToBus(m_address, QStringLiteral("login-manager")); }

    // The login manager's PrepareForSleep signal.
    bool announce(bool sleeping) const
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        return bus().send(signal);
    }

    void startHost()
    {
        e2e::DeviceHostOptions options;
        options.environment["DBUS_SYSTEM_BUS_ADDRESS"] = m_address.toStdString();
        m_host = std::make_unique<e2e::DeviceHostProcess>(std::filesystem::path(m_temp.path().toStdString()) / "dev",
                                                          QStringList{"USB1", "USB2"}, options);
        ASSERT_TRUE(m_host->started()) << m_host->output().toStdString();
    }

    bool hostSaid(const char *line) { return m_host->output().contains(QLatin1String(line)); }

    testing_support::TempFolder m_temp;
    std::unique_ptr<testing_support::ChildProcess> m_daemon;
    QString m_address;
    QThread m_managerThread;
    std::unique_ptr<FakeLoginManager> m_manager = std::make_unique<FakeLoginManager>();
    std::unique_ptr<e2e::DeviceHostProcess> m_host;
};

TEST_F(DeviceHostSleepTest, UnitsHoldTheirTransfersWhileTheSystemSleepsAndGoOnOnceItIsAwake)
{
    startHost();
    // Awake, the host holds a lock that makes the system wait for it before sleeping.
    ASSERT_TRUE(WaitFor([&] { return m_manager->locksTaken() == 1; })) << m_host->output().toStdString();
    EXPECT_EQ(m_manager->kind(0), QStringLiteral("sleep/delay"));
    EXPECT_FALSE(m_manager->released(0));

    const QStringList units{"USB1", "USB2"};
    std::vector<std::unique_ptr<DeviceChannel>> channels;
    for (const QString &unit : units) {
        channels.push_back(DeviceChannel::open(channel::DevicePath(m_host->folder(), unit.toStdString()), kWaitPatience).channel);
        ASSERT_TRUE(channels.back());
    }

    ASSERT_TRUE(announce(true));
    // The lock goes once the units are ready for sleep.
    ASSERT_TRUE(WaitFor([&] { return m_manager->released(0); })) << m_host->output().toStdString();
    EXPECT_TRUE(WaitFor([&] { return hostSaid("the system goes to sleep: 2 unit(s) held and powered down, 0 not"); }))
        << m_host->output().toStdString();

    std::vector<platform::Overlapped> writes;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const auto record = EncodeMotionRecord({MOTION_MOVE, std::int32_t(40 + i), 7, 0, 0});
        writes.emplace_back(platform::Event(platform::Event::Reset::Manual));
        ASSERT_TRUE(channels[i]->write(std::vector<std::uint8_t>(record.begin(), record.end()), writes.back()).pending());
        // A control sent after the write is answered: the host has read the write and handed
        // it to the driver, which holds it.
        std::vector<std::uint8_t> word(kStateWordSize);
        EXPECT_TRUE(channels[i]->deviceIoControl(ControlCode(CMD_GET_STATE), {}, word, kWaitPatience).succeeded());
        const std::string unit = units[int(i)].toStdString();
        ASSERT_EQ(m_host->control("idle " + unit), "ok");
        EXPECT_EQ(AnswerField(m_host->control("state " + unit), "received"), "0") << unit;
        EXPECT_TRUE(writes.back().status().pending()) << unit;
    }

    ASSERT_TRUE(announce(false));
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const std::string unit = units[int(i)].toStdString();
        ASSERT_TRUE(writes[i].event().wait(kWaitPatience)) << unit;
        EXPECT_TRUE(writes[i].status().succeeded()) << unit;
        ASSERT_EQ(m_host->control("idle " + unit), "ok");
        EXPECT_EQ(AnswerField(m_host->control("state " + unit), "x"), std::to_string(40 + i)) << unit;
    }
    EXPECT_TRUE(WaitFor([&] { return hostSaid("the system is awake: 2 unit(s) powered up and going on, 0 not"); }))
        << m_host->output().toStdString();
    // Awake again, the host holds a new lock for the next sleep.
    ASSERT_TRUE(WaitFor([&] { return m_manager->locksTaken() == 2; }));
    EXPECT_FALSE(m_manager->released(1));
}

TEST_F(DeviceHostSleepTest, ASleepAnnouncedByAnotherThanTheLoginManagerIsIgnored)
{
    startHost();
    ASSERT_TRUE(WaitFor([&] { return m_manager->locksTaken() == 1; })) << m_host->output().toStdString();
    QDBusConnection other = QDBusConnection::connectToBus(m_address, QStringLiteral("other"));
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << true;
    ASSERT_TRUE(other.send(signal));
    // The login manager's own announcement after it is the first the host follows.
    ASSERT_TRUE(announce(true));
    ASSERT_TRUE(WaitFor([&] { return m_manager->released(0); }));
    ASSERT_TRUE(announce(false));
    ASSERT_TRUE(WaitFor([&] { return m_manager->locksTaken() == 2; }));
    EXPECT_EQ(m_host->output().count(QLatin1String("the system goes to sleep")), 1) << m_host->output().toStdString();
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
}

} // namespace

#include "device_host_sleep_test.moc"
