#pragma once

#include <QDBusConnection>
#include <QString>

namespace platform {

// What turns the machine's power off. The program asks for it at its end when it runs
// embedded; tests stand in a recording one.
class SystemPower {
public:
    virtual ~SystemPower() = default;
    // Asks the system to power off now. False, with the reason in `reason` (when given), when
    // the request was refused or could not be made.
    virtual bool PowerOff(QString *reason = nullptr) = 0;
};

// The system's login manager (org.freedesktop.login1 on the system bus) powers the machine
// off, without asking anyone interactively: the request succeeds only when the program's user
// is allowed to power off without authentication. Any thread.
class LogindPower final : public SystemPower {
public:
    // `bus`: where the login manager is reached; the system bus unless a test gives another.
    explicit LogindPower(QDBusConnection bus = QDBusConnection::systemBus());

    bool PowerOff(QString *reason = nullptr) override;

private:
    QDBusConnection m_bus;
};

} // namespace platform
