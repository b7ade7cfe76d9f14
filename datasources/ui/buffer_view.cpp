/*
 * Shows the records of the program's current buffer and opens, closes and refreshes it. The buffer
 * itself is reached through the shared GetBuffer, OpenBuffer and DestroyBuffer calls; the view
 * only owns the list model that the buffer reports to. Choose asks for a path through a question
 * that can be replaced and opens the buffer with that model, and ChooseBuffer runs Choose on the
 * UI thread through the bridge. The Previous, Next and Manual buttons change the buffer and then
 * emit recordsChanged. The pane starts hidden and is shown when a buffer opens.
 */
#include "datasources/ui/buffer_view.h"

#include "datasources/buffer_file.h"
#include "datasources/buffer_list_model.h"
#include "datasources/ui/buffer_manual_dialog.h"
#include "model/working_path.h"
#include "platform/ui/control_id.h"
#include "platform/worker_stop.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace datasources::ui {

namespace {

// AnyFile accepts the name of a file that does not exist yet, and the "bfr" suffix is added when
// none is typed.
std::optional<QString> askWithFileDialog(QWidget *parent, const QString &folder)
{
    QFileDialog dialog(parent, QString(), folder, QStringLiteral("Buffer Files (*.bfr)"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("bfr"));
    // Cancelling, or an empty selection, gives nothing, so Choose opens no buffer.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

QPushButton *navigationButton(const char16_t *text, int id, QWidget *parent)
{
    auto *added = new QPushButton(QString::fromUtf16(text), parent);
    added->setProperty(platform::kIdProperty, id);
    return added;
}

} // namespace

CBufferView::CBufferView(QWidget *parent)
    : QWidget(parent), m_model(new BufferListModel(this)), m_list(new QListView(this)), m_askPath(askWithFileDialog)
{
    setProperty(platform::kIdProperty, kTemplateId);
    setWindowTitle(QStringLiteral("Buffer View"));
    m_list->setProperty(platform::kIdProperty, kListId);
    m_list->setModel(m_model);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    QPushButton *previous = navigationButton(u"Previous", kPreviousId, this);
    QPushButton *manual = navigationButton(u"Manual", kManualId, this);
    QPushButton *next = navigationButton(u"Next", kNextId, this);
    QPushButton *close = navigationButton(u"X", kCloseId, this);
    for (QPushButton *each : {previous, manual, next, close})
        buttons->addWidget(each);
    layout->addLayout(buttons);
    layout->addWidget(m_list);
    // Previous moves the top by -1 and Next by +1 through move().
    connect(previous, &QPushButton::clicked, this, [this] { move(-1); });
    connect(next, &QPushButton::clicked, this, [this] { move(1); });
    connect(manual, &QPushButton::clicked, this, &CBufferView::enterRecord);
    connect(close, &QPushButton::clicked, this, &CBufferView::CloseBuffer);
    // Hidden until a buffer opens.
    setVisible(false);
}

CBufferView::~CBufferView()
{
    // The buffer reports to this view's list: it must not outlive it.
    if (datasources::IsBufferOpen())
        DestroyBuffer();
}

void CBufferView::SetPathQuestion(PathQuestion question)
{
    m_askPath = std::move(question);
}

std::shared_ptr<CBufferFile> CBufferView::Choose()
{
    const std::optional<QString> path = m_askPath(this, model::MakeWorkingPath(QStringLiteral("table")));
    if (!path)
        return nullptr;
    // The model is passed so that the opened buffer reports its changes to this view's list.
    return datasources::OpenBuffer(m_model, *path);
}

std::shared_ptr<CBufferFile> CBufferView::GetOrChooseBuffer()
{
    if (std::shared_ptr<CBufferFile> buffer = GetBuffer(false))
        return buffer;
    return Choose();
}

void CBufferView::CloseBuffer()
{
    // The pane is hidden before the buffer goes, and the refill then empties the list.
    setVisible(false);
    DestroyBuffer();
    m_model->Refill();
}

bool CBufferView::FillList()
{
    m_model->Refill();
    if (!GetOrChooseBuffer())
        return false;
    // A second refill, because GetOrChooseBuffer may just have opened a buffer.
    m_model->Refill();
    return true;
}

void CBufferView::ChooseBuffer()
{
    // The lambda runs on the UI thread; its result tells whether a buffer was opened, and the stop
    // token lets a waiting caller give up.
    m_bridge.Send<bool>(platform::WorkerStopToken(), [this] {
        if (!Choose())
            return false;
        // The pane is shown and filled only when a buffer was opened.
        setVisible(true);
        m_model->Refill();
        return true;
    });
}

bool CBufferView::IsBufferOpen() const
{
    return datasources::IsBufferOpen();
}

QString CBufferView::BufferPath() const
{
    const std::shared_ptr<CBufferFile> buffer = GetBuffer(false);
    return buffer ? buffer->GetPath() : QString();
}

void CBufferView::OpenBuffer(const QString &path)
{
    // A failed open leaves the pane as it was.
    if (!datasources::OpenBuffer(m_model, path))
        return;
    setVisible(true);
    // A buffer is open now, so FillList does not ask again.
    FillList();
}

void CBufferView::move(int n)
{
    if (const std::shared_ptr<CBufferFile> buffer = GetBuffer(false))
        buffer->Move(n, true);
    // Emitted also when there is no buffer and nothing moved.
    emit recordsChanged();
}

void CBufferView::enterRecord()
{
    if (const std::shared_ptr<CBufferFile> buffer = GetBuffer(false)) {
        CBufferManual dialog(*buffer, this);
        // The record is added only on OK.
        if (dialog.exec() == QDialog::Accepted)
            buffer->AddManualRow(dialog.Fields());
    }
    emit recordsChanged();
}

} // namespace datasources::ui
