/*
 * Tests platform::LogindPower against a fake login manager served on a private dbus-daemon that
 * each test starts in its own temporary folder. SetUp starts the daemon, reads the bus address
 * from its first output line, moves the fake to a thread of its own and registers it under the
 * login1 name and path on a connection named "login-manager". Tests reach LogindPower through a
 * second named connection, "program". TearDown drops both named connections before it stops the
 * manager thread and the daemon. The checks cover how often the fake was called, the interactive
 * flag it saw and the failure reason LogindPower writes out.
 */
#include "platform/system_power.h"

#include "tests/support/temp_folder.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// A login manager on a private bus: records the PowerOff calls it gets and answers each with
// success or with the error it is told to give. It answers on a thread of its own, so the
// caller's blocking call on the test's thread gets its reply.
class FakeLoginManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // Atomic because the manager thread writes these counters while the test thread reads them
    // once the blocking call has returned.
    std::atomic<int> m_calls{0};
    std::atomic<bool> m_lastInteractive{true};
    // Set by the test before the call; when true the slot replies with an error instead of the
    // automatic empty reply.
    std::atomic<bool> m_refuse{false};

public slots:
    // Exported through ExportAllSlots, so this is the bus method PowerOff taking one boolean.
    // Without sendErrorReply, QtDBus sends an empty success reply when the slot returns.
    void PowerOff(bool interactive)
    {
        ++m_calls;
        m_lastInteractive = interactive;
        if (m_refuse)
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                           QStringLiteral("Access denied"));
    }
};

class SystemPowerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the daemon binary the whole test is skipped rather than failed.
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        // --nofork keeps the daemon as this child process so terminate() reaches it, and
        // --print-address=1 writes the bus address to stdout, where QProcess reads it. The socket
        // sits in the test's folder, so every test has a bus of its own.
        m_daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1"),
                                QStringLiteral("--address=unix:path=") + m_dir.filePath("bus")});
        ASSERT_TRUE(m_daemon.waitForStarted());
        // Waits until a whole line is available; if nothing arrives within 10 seconds the ASSERT
        // ends SetUp.
        while (!m_daemon.canReadLine())
            ASSERT_TRUE(m_daemon.waitForReadyRead(10000)) << "the bus did not start";
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());

        // The thread runs its event loop, so calls delivered to the fake are handled there while
        // the test thread is blocked in LogindPower.
        m_managerThread.start();
        m_manager->moveToThread(&m_managerThread);
        // A named connection: connectToBus with the same name returns this connection again, which
        // the no-manager test uses, and TearDown closes it by name.
        QDBusConnection service = QDBusConnection::connectToBus(m_address, QStringLiteral("login-manager"));
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/login1"), m_manager.get(),
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));
    }

    void TearDown() override
    {
        // The connections are dropped first, so no further call is delivered to the fake once its
        // thread stops.
        QDBusConnection::disconnectFromBus(QStringLiteral("login-manager"));
        QDBusConnection::disconnectFromBus(QStringLiteral("program"));
        m_managerThread.quit();
        m_managerThread.wait();
        // The daemon is not running when SetUp skipped or failed before it started.
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished();
        }
    }

    // Every call returns the same "program" connection, which TearDown closes.
    QDBusConnection programBus() const
    {
        return QDBusConnection::connectToBus(m_address, QStringLiteral("program"));
    }

    // Declared first, so the folder holding the bus socket outlives the daemon and is removed
    // last.
    testing_support::TempFolder m_dir;
    QProcess m_daemon;
    QString m_address;
    QThread m_managerThread;
    // Heap-allocated and parentless, so it can be moved to the manager thread.
    std::unique_ptr<FakeLoginManager> m_manager = std::make_unique<FakeLoginManager>();
};

TEST_F(SystemPowerTest, AsksTheLoginManagerOnceWithoutInteraction)
{
    platform::LogindPower power(programBus());
    QString reason;
    EXPECT_TRUE(power.PowerOff(&reason)) << reason.toStdString();
    EXPECT_EQ(m_manager->m_calls, 1);
    EXPECT_FALSE(m_manager->m_lastInteractive);
}

TEST_F(SystemPowerTest, ARefusalIsReportedWithTheManagersReason)
{
    m_manager->m_refuse = true;
    platform::LogindPower power(programBus());
    QString reason;
    EXPECT_FALSE(power.PowerOff(&reason));
    EXPECT_EQ(m_manager->m_calls, 1);
    EXPECT_TRUE(reason.contains(u"AccessDenied")) << reason.toStdString();
}

// Releases the login1 name on the existing "login-manager" connection, so the call finds no
// service to go to.
TEST_F(SystemPowerTest, NoLoginManagerOnTheBusIsAFailure)
{
    QDBusConnection::connectToBus(m_address, QStringLiteral("login-manager"))
        .unregisterService(QStringLiteral("org.freedesktop.login1"));
    platform::LogindPower power(programBus());
    QString reason;
    EXPECT_FALSE(power.PowerOff(&reason));
    EXPECT_FALSE(reason.isEmpty());
}

TEST_F(SystemPowerTest, AnUnreachableBusIsAFailure)
{
    // No bus listens on this socket path, so the connection never reaches a bus and the fake is
    // never called.
    platform::LogindPower power(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=") + m_dir.filePath("none"),
                                      QStringLiteral("program")));
    QString reason;
    EXPECT_FALSE(power.PowerOff(&reason));
    EXPECT_TRUE(reason.contains(u"system bus")) << reason.toStdString();
    EXPECT_EQ(m_manager->m_calls, 0);
}

} // namespace

#include "system_power_test.moc"
