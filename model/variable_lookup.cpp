#include "model/variable_lookup.h"

#include "platform/service.h"

namespace model {

CVar *FindVariable(const QString &name)
{
    const std::shared_ptr<VariableLookup> lookup = platform::Service<VariableLookup>::Get();
    return lookup ? lookup->FindVariable(name) : nullptr;
}

QString GetVariableValue(const CVar *variable)
{
    const std::shared_ptr<VariableLookup> lookup = platform::Service<VariableLookup>::Get();
    return lookup && variable ? lookup->GetValue(variable) : QString();
}

} // namespace model
