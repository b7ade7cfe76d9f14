#pragma once

#include "model/tree_item.h"

#include <QString>

#include <optional>

namespace model {

// How the field language and the job threads reach the job's variables. The job tree installs
// the real lookup as platform::Service<VariableLookup>; tests install fakes. Implementations
// are called from the UI thread and from job threads at the same time and must be safe for
// that.
//
// A variable is named by the handle of its tree entry, never by a pointer into the tree: the
// UI thread may delete the variable, clear the tree (New, Open) or undo at any moment, and a
// handle kept by a worker then simply stops naming a variable.
class VariableLookup {
public:
    virtual ~VariableLookup() = default;
    // The entry of the variable of that name, compared without regard to case, or a null
    // handle. With `create` a missing one is created with an empty value, but only for a
    // variable name (see IsVariableName).
    virtual TreeItem FindVariable(const QString &name, bool create) = 0;
    // A copy of the variable's current value; nothing when the entry is no longer a variable
    // or the lookup could not be served (the worker's machine closing).
    virtual std::optional<QString> GetValue(TreeItem variable) = 0;
    // Gives the variable `value` as an operator's entry does; false when the entry is no
    // longer a variable or the lookup could not be served.
    virtual bool SetValue(TreeItem variable, const QString &value) = 0;
};

// Through the installed lookup; without one no variables exist: a null handle, nothing and
// false. FindVariable creates a missing variable; FindExistingVariable never does.
TreeItem FindVariable(const QString &name);
TreeItem FindExistingVariable(const QString &name);
std::optional<QString> GetVariableValue(TreeItem variable);
bool SetVariableValue(TreeItem variable, const QString &value);

// True for a name a variable may be created under: one or more name characters.
bool IsVariableName(QStringView name);

} // namespace model
