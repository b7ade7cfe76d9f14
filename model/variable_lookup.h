#pragma once

#include <QString>

namespace model {

// A variable of the job; the variables code defines it. The field language only passes
// pointers to it through.
class CVar;

// How the field language reaches the job's variables. The job tree installs the real lookup;
// tests install fakes. Implementations are called from the UI thread and from job threads at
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

// Installs the lookup used from now on by every thread; nullptr means no variables exist.
void InstallVariableLookup(VariableLookup *lookup);

// Through the installed lookup; without one, nullptr and an empty value.
CVar *FindVariable(const QString &name);
QString GetVariableValue(const CVar *variable);

// Installs `lookup` for the lifetime of this object and restores the previous one after.
class ScopedVariableLookup {
public:
    explicit ScopedVariableLookup(VariableLookup *lookup);
    ~ScopedVariableLookup();
    ScopedVariableLookup(const ScopedVariableLookup &) = delete;
    ScopedVariableLookup &operator=(const ScopedVariableLookup &) = delete;

private:
    VariableLookup *m_previous;
};

} // namespace model
