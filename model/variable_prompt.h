#pragma once

#include "model/tree_item.h"
#include "model/variables.h"

#include <QString>

namespace model {

// How CVar::ShowPrompt reaches the operator's prompt window; the user interface installs it as
// platform::Service<VariablePrompter>. Without one no prompt can be shown.
class VariablePrompter {
public:
    virtual ~VariablePrompter() = default;
    // Creates and shows the modeless prompt for `variable`, with `label` above an edit that
    // holds `value`, and returns at once. The prompt keeps `answered` and calls it (when set)
    // once the operator's OK or Cancel has been carried out. False when the window could not
    // be created.
    virtual bool showVariablePrompt(CVar &variable, const QString &label, const QString &value,
                                    VariablePromptAnswer answered) = 0;
};

// The prompt's OK: the variable of the entry, when it still exists, takes `text` as its value,
// and the value is pushed to the current machine.
void AcceptVariablePrompt(TreeItem variable, const QString &text);
// The prompt's Cancel: every machine is aborted.
void CancelVariablePrompt();

} // namespace model
