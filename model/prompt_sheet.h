#pragma once

namespace model {

class CKavelTree;

// The sheet on which the operator answers the prompts of a list of the job tree before it is
// used; the user interface installs it.
class PromptSheet {
public:
    virtual ~PromptSheet() = default;
    // Asks for every prompt of the list that starts at the first top-level entry of `type`
    // and stores the answers into the items. True when there was nothing to ask or the
    // operator confirmed the answers.
    virtual bool promptForJob(CKavelTree &tree, int type) = 0;
};

// Installs the sheet used from now on; nullptr means there is nothing to prompt.
void InstallPromptSheet(PromptSheet *sheet);
// Through the installed sheet; true without one.
bool PromptForJob(CKavelTree &tree, int type);

} // namespace model
