/*
 * Builds the run-time job tree from download records. AddNode keeps m_pBuildBlock as the block
 * that records go into. Top-level blocks are owned by m_topBlocks, with a return entry in
 * m_returnTo; inner blocks become children with a parent link. An end record closes the current
 * block back to the saved or parent block. Take hands over the latest root and background blocks.
 */
#include "machine/job_builder.h"

#include "machine/executor_table.h"
#include "model/language.h"
#include "model/node_types.h"
#include "platform/format.h"
#include "platform/user_dialogs.h"

#include <algorithm>
#include <new>

namespace machine {

namespace {

constexpr int kTextOutsideBlock = 278;
constexpr int kTextUnsupportedKind = 340;

bool isTopLevelKind(unsigned kind)
{
    return kind == model::NODE_ROOT || kind == model::NODE_TASK || kind == model::NODE_BACKGROUND;
}

bool isInnerBlockKind(unsigned kind)
{
    return kind == model::NODE_IF || kind == model::NODE_MATRIX;
}

// The codes of the variables root, the variables and the two codes without a class before
// them: the machine takes them and stores nothing.
bool isIgnoredKind(unsigned kind)
{
    return kind >= 30 && kind <= 33;
}

} // namespace

int JobBuilder::AddNode(unsigned kind, const QString &text, model::TreeItem item,
                        const QString &name)
{
    try {
        // End records are handled first. With no open block an end record is ignored and the
        // download goes on.
        if (kind == model::NODE_END) {
            if (!m_pBuildBlock)
                return 1;
            // A top-level block has no parent link. It returns to whichever block was current when
            // it opened.
            const auto open = std::find_if(m_returnTo.begin(), m_returnTo.end(),
                                           [this](const auto &entry) { return entry.first == m_pBuildBlock; });
            ExecBlock *parent = m_pBuildBlock->parent;
            if (open != m_returnTo.end()) {
                parent = open->second;
                m_returnTo.erase(open);
            }
            // m_pBuildBlock still points at the root here, so the Home element goes into the root
            // itself. It is added only when the root returns to no block.
            if (!parent && m_pBuildBlock == m_pRootBlock)
                AllocExecNode(model::NODE_HOME, {}, {}, ExecutorFor(model::NODE_HOME));
            m_pBuildBlock = parent;
            return 1;
        }
        // This is checked before the executor lookup, so these kinds raise no alert.
        if (isIgnoredKind(kind))
            return 1;
        // Only kinds up to NODE_TASK are looked up; any higher kind is treated as unsupported.
        const Executor executor = kind <= model::NODE_TASK ? ExecutorFor(int(kind)) : nullptr;
        if (!executor) {
            platform::AlertBox(m_section,
                               platform::Format(model::g_language.GetString(kTextUnsupportedKind),
                                                int(kind)));
            return 1;
        }
        if (isTopLevelKind(kind)) {
            auto block = std::make_unique<ExecBlock>(int(kind), executor, item, text);
            ExecBlock *opened = block.get();
            m_topBlocks.push_back(std::move(block));
            m_returnTo.emplace_back(opened, m_pBuildBlock);
            if (kind == model::NODE_BACKGROUND) {
                m_pBackgroundBlock = opened;
            } else {
                m_pRootBlock = opened;
                m_pBackgroundBlock = nullptr;
            }
            m_pBuildBlock = opened;
            return 1;
        }
        if (!m_pBuildBlock) {
            platform::ShowMessage(platform::Format(model::g_language.GetString(kTextOutsideBlock), name),
                                  platform::MessageButtons::Ok, platform::MessageIcon::Warning);
            return 0;
        }
        if (isInnerBlockKind(kind)) {
            auto block = std::make_unique<ExecBlock>(int(kind), executor, item, text);
            block->parent = m_pBuildBlock;
            ExecBlock *opened = block.get();
            m_pBuildBlock->children.push_back(std::move(block));
            m_pBuildBlock = opened;
            return 1;
        }
        return AllocExecNode(int(kind), text, item, executor);
    } catch (const std::bad_alloc &) {
        platform::AlertBox({}, QStringLiteral("Memory allocate failed"));
        return 0;
    }
}

int JobBuilder::AllocExecNode(int kind, const QString &text, model::TreeItem item, Executor executor)
{
    // This needs a current block; both callers reach it with one open.
    m_pBuildBlock->children.push_back(std::make_unique<ExecNode>(kind, executor, item, text));
    return 1;
}

DownloadedJob JobBuilder::Take()
{
    DownloadedJob job;
    for (auto &block : m_topBlocks) {
        if (block.get() == m_pRootBlock)
            job.root = std::move(block);
        else if (block.get() == m_pBackgroundBlock)
            job.background = std::move(block);
    }
    // This destroys each top-level block that was not handed over, including replaced ones.
    m_topBlocks.clear();
    m_returnTo.clear();
    m_pRootBlock = m_pBackgroundBlock = m_pBuildBlock = nullptr;
    return job;
}

} // namespace machine
