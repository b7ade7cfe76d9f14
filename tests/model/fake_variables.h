#pragma once

#include "model/variable_lookup.h"
#include "platform/service.h"

#include <QHash>
#include <QStringList>

#include <vector>

namespace testing_support {

// Variables by name without regard to case, handed out as handles numbered from 1, installed
// while it lives. A missing variable is created with an empty value when asked to and creation
// is not refused; the names created are recorded.
class FakeVariables : public model::VariableLookup {
public:
    model::TreeItem FindVariable(const QString &name, bool create) override
    {
        const QString key = name.toUpper();
        if (const auto it = m_ids.constFind(key); it != m_ids.cend())
            return model::TreeItem(*it);
        if (!create || m_refuse)
            return {};
        m_created << name;
        m_values.emplace_back();
        m_ids.insert(key, quint64(m_values.size()));
        return model::TreeItem(m_values.size());
    }
    std::optional<QString> GetValue(model::TreeItem variable) override
    {
        if (!variable.IsEntry() || variable.Id() > m_values.size())
            return std::nullopt;
        return m_values[std::size_t(variable.Id() - 1)];
    }
    bool SetValue(model::TreeItem variable, const QString &value) override
    {
        if (!variable.IsEntry() || variable.Id() > m_values.size())
            return false;
        m_values[std::size_t(variable.Id() - 1)] = value;
        return true;
    }

    // Gives the variable of that name `value`, creating it unrecorded.
    void set(const QString &name, const QString &value)
    {
        const bool refuse = std::exchange(m_refuse, false);
        SetValue(FindVariable(name, true), value);
        m_refuse = refuse;
        m_created.clear();
    }

    QStringList m_created;
    bool m_refuse = false;

private:
    QHash<QString, quint64> m_ids;
    std::vector<QString> m_values;
    platform::ServiceRegistration m_installed = platform::Service<model::VariableLookup>::Lend(*this);
};

} // namespace testing_support
