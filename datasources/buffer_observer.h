#pragma once

#include <QString>

namespace datasources {

// What the buffer view and the main frame hear of a buffer's records. The buffer calls these
// on the thread that changed it, after it has let go of its lock, in the order of the changes
// of one operation; the view's list follows the records row for row.
class BufferObserver {
public:
    // A record came in: `row` 0 at the top, -1 at the bottom; `firstField` as stored.
    virtual void OnBufferAdded(qint64 row, const QString &firstField) = 0;
    // The record in `row` of the list (0 = the top row) left the buffer.
    virtual void OnBufferRemoved(qint64 row) = 0;
    // Every record left the buffer.
    virtual void bufferCleared() = 0;
    // The records changed; a Buffer node waiting for records looks again.
    virtual void NotifyBufferChanged() = 0;

protected:
    ~BufferObserver() = default;
};

} // namespace datasources
