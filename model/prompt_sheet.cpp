#include "model/prompt_sheet.h"

#include <atomic>

namespace model {

namespace {

std::atomic<PromptSheet *> g_sheet{nullptr};

} // namespace

void InstallPromptSheet(PromptSheet *sheet)
{
    g_sheet.store(sheet);
}

bool PromptForJob(CKavelTree &tree, int type)
{
    PromptSheet *sheet = g_sheet.load();
    return sheet ? sheet->promptForJob(tree, type) : true;
}

} // namespace model
