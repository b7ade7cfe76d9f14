#pragma once

#include "datasources/buffer_observer.h"

#include <QAbstractListModel>
#include <QStringList>

#include <atomic>

namespace datasources {

// The records of the open buffer as a list: one row per record, top record first, showing its
// first field. It hears of the buffer's changes as its observer, on whatever thread made them,
// and reads the buffer again on its own (the UI) thread, once for any number of changes that
// came in meanwhile.
class BufferListModel : public QAbstractListModel, public BufferObserver {
    Q_OBJECT

public:
    explicit BufferListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Reads the open buffer's records now; without a buffer the list is empty. UI thread.
    void Refill();

    void OnBufferAdded(qint64 row, const QString &firstField) override;
    void OnBufferRemoved(qint64 row) override;
    void bufferCleared() override;
    void NotifyBufferChanged() override;

private:
    void scheduleRefill();

    QStringList m_rows;
    std::atomic<bool> m_refillPending{false};
};

} // namespace datasources
