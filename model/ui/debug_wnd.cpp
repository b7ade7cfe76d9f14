/*
 * A non-modal window lists the debug log's lines. The constructor installs a Sink as the debug log
 * sink and keeps the previous sink, and the destructor puts that sink back. Sink posts each line
 * through the window's bridge to addLine, which appends it to m_list and scrolls the last row into
 * view. The buttons clear the list, save it to a .log file, ask for a test interrupt (disabled
 * until SetMachineAvailable(true)) or close the window. Any way of finishing the dialog deletes
 * it.
 */
#include "model/ui/debug_wnd.h"

#include "platform/format.h"
#include "platform/ui/control_id.h"
#include "platform/user_dialogs.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace model {

// Hands each line to the window through the UI bridge, so no logging thread ever waits for
// the UI thread.
class CDebugWnd::Sink : public DebugLogSink {
public:
    explicit Sink(CDebugWnd *window) : m_window(window) {}
    void AddLine(const QString &line, int repeat) override
    {
        // The lambda captures the window pointer and a copy of the line, so the posted call does
        // not depend on the caller's string.
        CDebugWnd *window = m_window;
        window->m_bridge.Post([window, line, repeat] { window->addLine(line, repeat); });
    }

private:
    CDebugWnd *m_window;
};

namespace {

QPushButton *addButton(QHBoxLayout *row, const QString &text, int id)
{
    auto *button = new QPushButton(text);
    button->setProperty(platform::kIdProperty, id);
    // With auto-default off, a button does not become the default just by getting focus, so Enter
    // does not press it.
    button->setAutoDefault(false);
    row->addWidget(button);
    return button;
}

} // namespace

CDebugWnd::CDebugWnd(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Debug Window"));
    setModal(false);

    m_view = new QListView;
    m_view->setProperty(platform::kIdProperty, 1077);
    m_view->setModel(m_list.Model());
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setUniformItemSizes(true);

    auto *buttons = new QHBoxLayout;
    QPushButton *clear = addButton(buttons, QStringLiteral("Clear"), 2102);
    QPushButton *saveButton = addButton(buttons, QStringLiteral("Save"), 3);
    m_testInterrupt = addButton(buttons, QStringLiteral("Test Interrupt"), 2105);
    // Stays disabled until SetMachineAvailable(true) is called.
    m_testInterrupt->setEnabled(false);
    buttons->addStretch();
    QPushButton *close = addButton(buttons, QStringLiteral("Close"), 2);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    layout->addLayout(buttons);

    connect(clear, &QPushButton::clicked, this, [this] { m_list.Clear(); });
    connect(saveButton, &QPushButton::clicked, this, &CDebugWnd::save);
    connect(m_testInterrupt, &QPushButton::clicked, this, &CDebugWnd::testInterruptRequested);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Close, Escape and the close box all end here.
    connect(this, &QDialog::finished, this, &QObject::deleteLater);

    // The previous sink is kept so that the destructor can hand logging back to it.
    m_previousSink = SetDebugLogSink(std::make_shared<Sink>(this));
}

CDebugWnd::~CDebugWnd()
{
    SetDebugLogSink(std::move(m_previousSink));
}

void CDebugWnd::SetMachineAvailable(bool available)
{
    m_testInterrupt->setEnabled(available);
}

void CDebugWnd::addLine(const QString &line, int repeat)
{
    m_list.Add(line, repeat);
    const QAbstractItemModel *model = m_list.Model();
    // PositionAtTop puts the newest row at the top of the view.
    m_view->scrollTo(model->index(model->rowCount() - 1, 0), QAbstractItemView::PositionAtTop);
}

void CDebugWnd::save()
{
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("log"));
    dialog.setNameFilter(QStringLiteral("Log Files (*.log)"));
    // Cancelling the dialog, or choosing no file, saves nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().front();
    QString error;
    // On failure the message names both the path and the error text from Save.
    if (!m_list.Save(path, &error))
        platform::ShowMessage(platform::Format(u"Unable to save %s: %s", path, error),
                              platform::MessageButtons::Ok, platform::MessageIcon::Error);
}

} // namespace model
