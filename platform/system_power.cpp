/*
 * Asks the login manager on the given bus to power the machine off, in one D-Bus call. The bus
 * must be connected. An unreachable bus, or any answer other than a method reply, gives false with
 * the error as the reason.
 */
#include "platform/system_power.h"

#include <QDBusMessage>

#include <utility>

namespace platform {

LogindPower::LogindPower(QDBusConnection bus) : m_bus(std::move(bus)) {}

bool LogindPower::PowerOff(QString *reason)
{
    if (!m_bus.isConnected()) {
        if (reason)
            *reason = QStringLiteral("The system bus cannot be reached: %1").arg(m_bus.lastError().message());
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
    // Not interactive: nobody is asked for a password while the program ends.
    call << false;
    // Block waits for the answer without running an event loop, so the caller's thread is held
    // until the login manager replies.
    const QDBusMessage answer = m_bus.call(call, QDBus::Block);
    if (answer.type() == QDBusMessage::ReplyMessage)
        return true;
    if (reason)
        *reason = QStringLiteral("The login manager refused to power off: %1 %2")
                      .arg(answer.errorName(), answer.errorMessage());
    return false;
}

} // namespace platform
