/*
 * Sends the job tree to the machine as a stream of records. RunJob collects the Root's prompts and
 * adds a Root when the tree lacks one. It then hands the top-level list to DownloadTree.
 * DownloadTree walks each list depth-first, sending one record per item, fonts for a standalone
 * controller, and an end record per list. The first refused record or font stops the walk with 0.
 */
#include "model/job_download.h"

#include "model/item.h"
#include "model/kavel_tree.h"
#include "model/node_types.h"
#include "model/prompt_sheet.h"

#include "platform/service.h"

namespace model {

namespace {

bool downloadFont(DownloadMachine &machine, const QString &parameters, int type)
{
    const std::shared_ptr<FontDownloader> downloader = platform::Service<FontDownloader>::Get();
    return downloader && downloader->DownloadFont(machine, parameters, type);
}

} // namespace

bool RunJob(CKavelTree &tree, DownloadMachine &machine)
{
    if (!PromptForJob(tree, NODE_ROOT))
        return false;
    // A Root is added when missing, so the walk below always has a first item to start at.
    if (tree.FindTopLevelItem(NODE_ROOT).IsNull())
        tree.AddNode(TreeItem(), NODE_ROOT, QString());
    if (DownloadTree(tree, machine, tree.FindTopLevelItem(NODE_ROOT)) == 0)
        return false;
    if (machine.IsStandalone() && !machine.AddNode(DOWNLOAD_JOB_END, QString(), 0, TreeItem(), 0, QString()))
        return false;
    return true;
}

unsigned DownloadTree(CKavelTree &tree, DownloadMachine &machine, TreeItem first)
{
    unsigned count = 0;
    for (TreeItem item = first; !item.IsNull(); item = tree.GetNextSiblingItem(item)) {
        CItem *node = tree.GetItemNode(item);
        if (!node)
            continue;
        const QString text = node->GetText();
        if (!machine.AddNode(unsigned(node->Type()), text, unsigned(text.size()) + 1, item, 0, node->GetName()))
            return 0;
        if (machine.IsStandalone() && !downloadFont(machine, text, node->Type()))
            return 0;
        if (CanHaveChildren(node)) {
            // An empty container still returns 1 for its own end record, so 0 here can only mean a
            // refusal.
            const unsigned children = DownloadTree(tree, machine, tree.GetChildItem(item));
            if (children == 0)
                return 0;
            count += children;
        }
        ++count;
    }
    if (!machine.AddNode(NODE_END, QString(), 0, TreeItem(), 0, QString()))
        return 0;
    // The +1 counts this list's end record. For example, an empty list sends only the end record
    // and returns 1, which keeps success apart from the failing 0.
    return count + 1;
}

} // namespace model
