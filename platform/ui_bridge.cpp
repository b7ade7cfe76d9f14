#include "platform/ui_bridge.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace platform {

UiBridge::UiBridge() : m_context(std::make_unique<QObject>()) {}

// Deleting the context drops the events still queued for it, and then the calls still
// queued are destroyed; their pending answers go back to the senders as "nothing".
UiBridge::~UiBridge() = default;

bool UiBridge::OnUiThread() const
{
    return QThread::currentThread() == m_context->thread();
}

void UiBridge::Post(std::function<void()> call)
{
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    // One event per call, so that a nested event loop of a call runs the calls after it as
    // the UI thread's own event loop does. The event cannot outlive the bridge: deleting the
    // context drops it.
    QMetaObject::invokeMethod(m_context.get(), [this] { runNext(); }, Qt::QueuedConnection);
}

void UiBridge::runNext()
{
    std::function<void()> call;
    {
        std::lock_guard lock(m_mutex);
        if (m_calls.empty())
            return;
        call = std::move(m_calls.front());
        m_calls.pop_front();
    }
    call();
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
