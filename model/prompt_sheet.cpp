#include "model/prompt_sheet.h"

#include "model/item.h"
#include "model/kavel_tree.h"

#include <QString>

#include <atomic>

namespace model {

namespace {

std::atomic<PromptSheet *> g_promptSheet{nullptr};

} // namespace

void InstallPromptSheet(PromptSheet *sheet)
{
    g_promptSheet.store(sheet);
}

ScopedPromptSheet::ScopedPromptSheet(PromptSheet *sheet) : m_previous(g_promptSheet.exchange(sheet)) {}

ScopedPromptSheet::~ScopedPromptSheet()
{
    g_promptSheet.store(m_previous);
}

bool PromptForJob(CKavelTree &tree, int type)
{
    if (PromptSheet *sheet = g_promptSheet.load())
        return sheet->PromptForJob(tree, type);
    bool anyPrompt = false;
    CollectPrompts(tree, tree.FindTopLevelItem(type), [&](CItem &item) {
        QString label;
        QString value;
        anyPrompt = item.GetPrompt(label, value) || anyPrompt;
    });
    return !anyPrompt;
}

int CollectPrompts(const CKavelTree &tree, TreeItem first, const std::function<void(CItem &)> &addPrompt)
{
    int count = 0;
    for (TreeItem item = first; !item.IsNull(); item = tree.GetNextSiblingItem(item)) {
        CItem *node = tree.GetItemNode(item);
        if (!node)
            continue;
        ++count;
        addPrompt(*node);
        const TreeItem child = tree.GetChildItem(item);
        if (!child.IsNull())
            count += CollectPrompts(tree, child, addPrompt) - 1;
        if (IsRootNode(node))
            break;
    }
    return count + 1;
}

} // namespace model
