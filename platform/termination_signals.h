#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace platform {

// Turns the requests to end the program (SIGTERM, SIGINT, SIGHUP: a session ending, a service
// manager, Ctrl+C in a terminal) into a signal on the thread that created this object, so the
// program can close as if its window were closed. One instance per process; while it exists
// those signals no longer end the process at once.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested();

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace platform
