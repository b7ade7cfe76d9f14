#include "platform/ui_bridge.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace platform {

namespace {

const QEvent::Type kRunNextEvent = QEvent::Type(QEvent::registerEventType());

// Runs the bridge's oldest queued call for each event of its own it receives (QObject::event
// hands every event of a custom type to customEvent). The event carries nothing of the call and
// is not looked at here: what the UI thread reads of the posting thread's work reaches it only
// through the bridge's own mutex, which ThreadSanitizer sees. A functor posted through Qt would
// be made on the worker and read on the UI thread behind Qt's locking, which it cannot see.
class CallReceiver : public QObject {
public:
    explicit CallReceiver(std::function<void()> runNext) : m_runNext(std::move(runNext)) {}

protected:
    void customEvent(QEvent *) override { m_runNext(); }

private:
    const std::function<void()> m_runNext;
};

} // namespace

UiBridge::UiBridge() : m_context(std::make_unique<CallReceiver>([this] { runNext(); })) {}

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
    QCoreApplication::postEvent(m_context.get(), new QEvent(kRunNextEvent));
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
