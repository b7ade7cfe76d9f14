/*
 * CProgress is a plain window with a text and a bar. ProgressWindow drives it from any thread:
 * each call becomes a function on the shared Shown state, which runs at once on the UI thread or
 * is posted there through the bridge. Shown holds a guarded pointer, because the window deletes
 * itself when closed. It also holds a stopped flag, set when the stop token fires, after which
 * Open does nothing.
 */
#include "machine/ui/progress_window.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include "platform/ui/control_id.h"
#include "platform/worker_stop.h"

#include <algorithm>

namespace machine {

CProgress::CProgress(const QString &text, QWidget *parent)
    : QDialog(parent), m_text(new QLabel(text, this)), m_bar(new QProgressBar(this))
{
    setWindowTitle(QStringLiteral("Sending..."));
    // Plain text makes the caller's text appear literally, never as rich text.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setProperty(platform::kIdProperty, 1004);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setProperty(platform::kIdProperty, 1040);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
}

void CProgress::SetPos(int percent)
{
    // For example, 150 shows as 100 and -5 shows as 0.
    m_bar->setValue(std::clamp(percent, 0, 100));
}

int CProgress::Pos() const
{
    return m_bar->value();
}

QString CProgress::Text() const
{
    return m_text->text();
}

// The window as the UI thread knows it.
struct ProgressWindow::Shown {
    // The pointer becomes null once the self-deleting window is gone, so close and SetPos never
    // touch a deleted window.
    QPointer<CProgress> window;
    bool stopped = false;

    void close()
    {
        if (window)
            window->close();
        // Close with WA_DeleteOnClose only schedules deletion, so the pointer is dropped at once
        // and a later Open starts fresh.
        window.clear();
    }
};

ProgressWindow::ProgressWindow(platform::UiBridge &bridge)
    : m_bridge(bridge), m_shown(std::make_shared<Shown>())
{
    // The stop may come from any thread; the window is closed on the UI thread.
    m_closeOnStop.emplace(platform::WorkerStopToken(), [this] {
        onUiThread([](Shown &shown) {
            shown.stopped = true;
            shown.close();
        });
    });
}

ProgressWindow::~ProgressWindow()
{
    // Resetting first unregisters the stop callback, and waits if it is running on another thread,
    // so it never calls into a half-destroyed object.
    m_closeOnStop.reset();
    Close();
}

void ProgressWindow::onUiThread(std::function<void(Shown &)> call)
{
    // The lambda holds its own reference to Shown, so a posted call can still run safely after
    // this object is gone.
    auto run = [shown = m_shown, call = std::move(call)] { call(*shown); };
    if (m_bridge.OnUiThread())
        run();
    else
        m_bridge.Post(std::move(run));
}

void ProgressWindow::Open(const QString &text)
{
    onUiThread([text](Shown &shown) {
        // Once the machine has stopped, nothing opens the window again.
        if (shown.stopped)
            return;
        // Any earlier window is closed first, so at most one is shown.
        shown.close();
        auto *window = new CProgress(text);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        shown.window = window;
    });
}

void ProgressWindow::SetPos(int percent)
{
    onUiThread([percent](Shown &shown) {
        if (shown.window)
            shown.window->SetPos(percent);
    });
}

void ProgressWindow::Close()
{
    onUiThread([](Shown &shown) { shown.close(); });
}

} // namespace machine
