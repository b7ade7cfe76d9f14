#pragma once

#include <QString>

namespace model {

// A variable of the job; the variables code defines it. The field language only passes
// pointers to it through.
class CVar;

// How the field language reaches the job's variables. The job tree installs the real lookup
// as platform::Service<VariableLookup>; tests install fakes. Implementations are called from the UI thread and from job threads at
// the same time and must be safe for that.
class VariableLookup {
public:
    virtual ~VariableLookup() = default;
    // The variable of that name, compared without regard to case; a missing one is created
    // with an empty value. nullptr when none can be had.
    virtual CVar *FindVariable(const QString &name) = 0;
    // The variable's current value text.
    virtual QString GetValue(const CVar *variable) const = 0;
};

// Through the installed lookup; without one no variables exist: nullptr and an empty value.
CVar *FindVariable(const QString &name);
QString GetVariableValue(const CVar *variable);

} // namespace model
