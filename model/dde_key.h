#pragma once

#include <QString>

namespace model {

// A DDE string handle as the variables keep it: a name that compares without regard to case.
// An empty key names nothing and equals no other key.
class DdeKey {
public:
    DdeKey() = default;
    explicit DdeKey(QString name) : m_name(std::move(name)) {}

    const QString &Name() const { return m_name; }
    bool IsEmpty() const { return m_name.isEmpty(); }

    friend bool operator==(const DdeKey &a, const DdeKey &b)
    {
        return !a.IsEmpty() && a.m_name.compare(b.m_name, Qt::CaseInsensitive) == 0;
    }

private:
    QString m_name;
};

} // namespace model
