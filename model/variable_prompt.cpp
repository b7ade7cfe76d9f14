#include "model/variable_prompt.h"

#include "model/abort_machines.h"
#include "model/fields.h"
#include "model/kavel_tree.h"
#include "model/push_variable.h"
#include "model/variables.h"
#include "platform/service.h"
#include "platform/user_dialogs.h"

namespace model {

bool CVar::ShowPrompt(CVar *variable, const QString &text, VariablePromptAnswer answered)
{
    // A reference to no variable has already been reported by the field language.
    if (!variable)
        return false;
    const std::shared_ptr<VariablePrompter> prompter = platform::Service<VariablePrompter>::Get();
    if (!prompter || !prompter->showVariablePrompt(*variable, GetField(text, 2), variable->GetValue(),
                                                      std::move(answered))) {
        platform::ShowMessage(QStringLiteral("Error creating Dialog"));
        return false;
    }
    variable->SetError(false);
    return true;
}

void AcceptVariablePrompt(TreeItem item, const QString &text)
{
    // The prompt is modeless: the variable may have been deleted while it was open.
    const std::shared_ptr<CKavelTree> tree = ActiveTree();
    CVar *variable = tree ? dynamic_cast<CVar *>(tree->GetVarNode(item)) : nullptr;
    if (!variable)
        return;
    variable->SetValue(text, true, true);
    PushVariable(*variable);
}

void CancelVariablePrompt()
{
    AbortMachines();
}

} // namespace model
