#include "model/prompt_sheet.h"

#include "model/item.h"
#include "model/kavel_tree.h"

#include <QString>

#include "platform/service.h"

namespace model {

bool PromptForJob(CKavelTree &tree, int type)
{
    if (const std::shared_ptr<PromptSheet> sheet = platform::Service<PromptSheet>::Get())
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
