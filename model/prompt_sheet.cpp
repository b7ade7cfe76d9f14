/*
 * Gathers the prompts of a job's tree items onto the pages of a CPromptSheet and runs the sheet.
 * CollectPrompts walks the tree and feeds items to AddPrompt, and DoPrompt shows the sheet only
 * when something was added. PromptForJob goes through the installed PromptSheet service, or, with
 * none, through a show function that answers false.
 */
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
    // Nobody can answer a sheet that would have to be shown.
    return PromptWithSheet(tree, type, [](CPromptSheet &) { return false; });
}

void CPrompt::StoreValues() const
{
    // Rows without an item are skipped.
    for (int row = 0; row < m_nRows; ++row)
        if (CItem *item = m_pItem[std::size_t(row)])
            item->SetDataText(m_strValue[std::size_t(row)]);
}

bool CPromptSheet::AddPrompt(CItem *item)
{
    // The full check keeps the page index at 10 or below, the last of the eleven pages.
    if (!item || m_nPrompts >= kMaxPrompts)
        return false;
    QString label;
    QString value;
    if (!item->GetPrompt(label, value))
        return false;
    // Example: with m_nPrompts at 23, the prompt goes to page 2, row 3.
    CPrompt &page = m_pages[std::size_t(m_nPrompts / CPrompt::kRows)];
    const auto row = std::size_t(m_nPrompts % CPrompt::kRows);
    page.m_strLabel[row] = label;
    page.m_strValue[row] = value;
    page.m_pItem[row] = item;
    ++page.m_nRows;
    ++m_nPrompts;
    return true;
}

bool CPromptSheet::DoPrompt(const std::function<bool(CPromptSheet &)> &show)
{
    return m_nPrompts == 0 || show(*this);
}

bool PromptWithSheet(CKavelTree &tree, int type, const std::function<bool(CPromptSheet &)> &show)
{
    CPromptSheet sheet;
    // AddPrompt's result is ignored, so items without a prompt and prompts beyond 110 are simply
    // left off the sheet.
    CollectPrompts(tree, tree.FindTopLevelItem(type), [&](CItem &item) { sheet.AddPrompt(&item); });
    return sheet.DoPrompt(show);
}

int CollectPrompts(const CKavelTree &tree, TreeItem first, const std::function<void(CItem &)> &addPrompt)
{
    int count = 0;
    for (TreeItem item = first; !item.IsNull(); item = tree.GetNextSiblingItem(item)) {
        CItem *node = tree.GetItemNode(item);
        // Entries without a node are skipped and not counted.
        if (!node)
            continue;
        ++count;
        addPrompt(*node);
        const TreeItem child = tree.GetChildItem(item);
        if (!child.IsNull())
            count += CollectPrompts(tree, child, addPrompt) - 1;
        // The break comes after the root's children were walked, so the root's own list ends
        // there.
        if (IsRootNode(node))
            break;
    }
    return count + 1;
}

} // namespace model
