#pragma once

#include "model/debug_log.h"
#include "model/debug_log_list.h"
#include "platform/ui_bridge.h"

#include <QDialog>

#include <memory>

class QListView;
class QPushButton;

namespace model {

// The modeless debug window: shows the debug log's lines while it is open, clears them,
// saves them, and asks for a test interrupt of the current machine. It deletes itself when
// closed; lines logged afterwards go to standard error again.
class CDebugWnd : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 109;

    explicit CDebugWnd(QWidget *parent);
    ~CDebugWnd() override;

    // Enables "Test Interrupt" while a machine exists to ask.
    void SetMachineAvailable(bool available);
    const DebugLogList &List() const { return m_list; }

signals:
    // "Test Interrupt" was pressed: the main window asks the current machine.
    void testInterruptRequested();

private:
    class Sink;

    void addLine(const QString &line, int repeat);
    void save();

    DebugLogList m_list;
    QListView *m_view;
    QPushButton *m_testInterrupt;
    std::shared_ptr<DebugLogSink> m_previousSink;
    // Declared last so that it goes first: lines still queued for this window are dropped.
    platform::UiBridge m_bridge;
};

} // namespace model
