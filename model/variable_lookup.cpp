#include "model/variable_lookup.h"

#include <atomic>

namespace model {

namespace {

std::atomic<VariableLookup *> g_lookup{nullptr};

} // namespace

void InstallVariableLookup(VariableLookup *lookup)
{
    g_lookup.store(lookup);
}

CVar *FindVariable(const QString &name)
{
    VariableLookup *lookup = g_lookup.load();
    return lookup ? lookup->FindVariable(name) : nullptr;
}

QString GetVariableValue(const CVar *variable)
{
    VariableLookup *lookup = g_lookup.load();
    return lookup && variable ? lookup->GetValue(variable) : QString();
}

ScopedVariableLookup::ScopedVariableLookup(VariableLookup *lookup)
    : m_previous(g_lookup.exchange(lookup))
{
}

ScopedVariableLookup::~ScopedVariableLookup()
{
    g_lookup.store(m_previous);
}

} // namespace model
