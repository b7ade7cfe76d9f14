/*
 * Free functions that reach the job's variables through the installed VariableLookup service. They
 * fetch the service again on each call, and answer as if no variable exists when none is
 * installed.
 */
#include "model/variable_lookup.h"

#include "model/fields.h"
#include "platform/service.h"

#include <algorithm>

namespace model {

namespace {

std::shared_ptr<VariableLookup> lookup()
{
    return platform::Service<VariableLookup>::Get();
}

} // namespace

TreeItem FindVariable(const QString &name)
{
    const std::shared_ptr<VariableLookup> variables = lookup();
    return variables ? variables->FindVariable(name, true) : TreeItem();
}

TreeItem FindExistingVariable(const QString &name)
{
    const std::shared_ptr<VariableLookup> variables = lookup();
    return variables ? variables->FindVariable(name, false) : TreeItem();
}

std::optional<QString> GetVariableValue(TreeItem variable)
{
    const std::shared_ptr<VariableLookup> variables = lookup();
    // A null handle is refused here, before the lookup is asked.
    return variables && !variable.IsNull() ? variables->GetValue(variable) : std::nullopt;
}

bool SetVariableValue(TreeItem variable, const QString &value)
{
    const std::shared_ptr<VariableLookup> variables = lookup();
    return variables && !variable.IsNull() && variables->SetValue(variable, value);
}

bool IsVariableName(QStringView name)
{
    // The isEmpty test is needed because std::all_of alone accepts an empty name.
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), IsNameChar);
}

} // namespace model
