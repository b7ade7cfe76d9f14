/*
 * Keeps the debug lines in a string-list model capped at 10001 rows, collapses a run of repeats
 * into the first line plus one count line, and saves all lines with CR LF endings through an
 * atomic file save.
 */
#include "model/debug_log_list.h"

#include "platform/atomic_save.h"

namespace model {

void DebugLogList::Add(const QString &line, int repeat)
{
    const int rows = m_model.rowCount();
    if (repeat <= 1) {
        // At the cap, rows - kMaxLines + 1 rows are dropped from the top, so 10001 rows lose one
        // and the new line brings the total back to 10001.
        if (rows >= kMaxLines)
            m_model.removeRows(0, rows - kMaxLines + 1);
    } else if (rows >= 2) {
        // From the third repeat on, the last count line is replaced: "A", "(x2)", "(x3)" leaves
        // "A" and "(x3)".
        m_model.removeRows(rows - 1, 1); // the previous "(xN)" line
    }
    const int row = m_model.rowCount();
    m_model.insertRows(row, 1);
    m_model.setData(m_model.index(row), line);
}

void DebugLogList::Clear()
{
    m_model.setStringList({});
}

bool DebugLogList::Save(const QString &path, QString *error) const
{
    QByteArray bytes;
    for (const QString &line : m_model.stringList())
        bytes += line.toUtf8() + "\r\n";
    return platform::SaveFileAtomically(path, bytes, error);
}

} // namespace model
