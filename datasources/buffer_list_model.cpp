/*
 * Shows the open buffer's first fields as a Qt list model; each observer call, made on any thread,
 * only schedules Refill on the model's thread, and an atomic flag turns changes that arrive before
 * it runs into one reread.
 */
#include "datasources/buffer_list_model.h"

#include "datasources/buffer_file.h"
#include "datasources/current_buffer.h"

#include <QMetaObject>

namespace datasources {

BufferListModel::BufferListModel(QObject *parent) : QAbstractListModel(parent) {}

int BufferListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant BufferListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows.size())
        return {};
    return m_rows[index.row()];
}

void BufferListModel::Refill()
{
    // Cleared before reading, so a change made during this read schedules another refill rather
    // than being missed.
    m_refillPending = false;
    QStringList rows;
    if (const std::shared_ptr<CBufferFile> buffer = GetBuffer(false))
        for (qint64 row = 0; row < buffer->GetRowCount(); ++row)
            rows << buffer->GetCell(0, row);
    // A full reset, since the whole list is read again rather than patched row by row.
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void BufferListModel::scheduleRefill()
{
    // exchange returns the old value, so only the call that sets the flag posts a Refill.
    if (!m_refillPending.exchange(true))
        QMetaObject::invokeMethod(this, &BufferListModel::Refill, Qt::QueuedConnection);
}

void BufferListModel::OnBufferAdded(qint64, const QString &)
{
    scheduleRefill();
}

void BufferListModel::OnBufferRemoved(qint64)
{
    scheduleRefill();
}

void BufferListModel::bufferCleared()
{
    scheduleRefill();
}

void BufferListModel::NotifyBufferChanged()
{
    scheduleRefill();
}

} // namespace datasources
