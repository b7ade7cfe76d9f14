#include "platform/ui_bridge.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace platform {

UiBridge::UiBridge() : m_context(std::make_unique<QObject>()) {}

// Deleting the context drops the calls still queued for it; their pending answers go back
// to the senders as "nothing".
UiBridge::~UiBridge() = default;

bool UiBridge::OnUiThread() const
{
    return QThread::currentThread() == m_context->thread();
}

void UiBridge::Post(std::function<void()> call)
{
    QMetaObject::invokeMethod(m_context.get(), std::move(call), Qt::QueuedConnection);
}

void UiBridge::runEventsUntil(const std::function<bool()> &finished, std::chrono::milliseconds wake)
{
    // The timer's ticks wake the loop so that a condition of the sender is looked at in time.
    QTimer ticks;
    if (wake.count() > 0) {
        ticks.callOnTimeout([] {});
        ticks.start(wake);
    }
    while (!finished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace platform
