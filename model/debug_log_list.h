#pragma once

#include <QString>
#include <QStringList>
#include <QStringListModel>

namespace model {

// The lines of the debug window: at most 10000 older lines and the newest one, and a run of
// repeats shown as the first line and one "(xN)" line that each repeat replaces.
class DebugLogList {
public:
    static constexpr int kMaxLines = 10001;

    // Adds a line as the debug log formatted it, with its repeat count (0: a new line).
    void Add(const QString &line, int repeat);
    void Clear();
    QStringList Lines() const { return m_model.stringList(); }
    QStringListModel *Model() { return &m_model; }

    // Writes every line followed by CR LF to `path`, replacing the file only once it is
    // written completely. On failure returns false with the reason in `error`.
    bool Save(const QString &path, QString *error) const;

private:
    QStringListModel m_model;
};

} // namespace model
