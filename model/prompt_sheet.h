#pragma once

#include "model/tree_item.h"

#include <functional>

namespace model {

class CItem;
class CKavelTree;

// The prompt sheet that asks the operator, before a job runs, for every value the job's nodes
// take from a prompt. The user interface installs it at start-up as
// platform::Service<PromptSheet>; tests install fakes.
class PromptSheet {
public:
    virtual ~PromptSheet() = default;
    // Asks for the prompts of the list that starts at the first top-level entry of `type` and
    // stores the answers into the items. True when nothing was to be asked or the operator
    // closed the sheet with OK.
    virtual bool PromptForJob(CKavelTree &tree, int type) = 0;
};

// Through the installed sheet. Without one, nobody can be asked: true only when no item of
// the list has a prompt.
bool PromptForJob(CKavelTree &tree, int type);

// Calls `addPrompt` for every item of the list starting at `first` and of the lists below
// it; the walk of a list stops after a Root or variables root, so that started at the Root it
// covers the job's nodes but not the Background block or the variables. Returns the number of
// entries visited plus 1.
int CollectPrompts(const CKavelTree &tree, TreeItem first, const std::function<void(CItem &)> &addPrompt);

} // namespace model
