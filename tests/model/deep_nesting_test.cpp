#include "model/archive_stream.h"
#include "model/document_file.h"
#include "model/job_text.h"
#include "model/kavel_doc.h"
#include "model/node_clipboard.h"
#include "model/node_types.h"
#include "model/preview_painter.h"
#include "model/tree_archive.h"
#include "platform/service.h"

#include "tests/support/model_fakes.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace model;
using testing_support::MemoryClipboard;

// A job file whose Root holds `levels` Matrix nodes, each inside the one before, each with an
// Output beside its inner Matrix.
QByteArray nestedJobFile(int levels)
{
    ArchiveWriter records;
    std::uint32_t count = 0;
    const auto record = [&](int type, const QString &text) {
        records.WriteU32(std::uint32_t(type));
        records.WriteString(text);
        ++count;
    };
    record(NODE_ROOT, QString::fromUtf16(kDefaultRootText));
    for (int level = 0; level < levels; ++level) {
        record(NODE_MATRIX, QStringLiteral("1,0.0,0.0"));
        record(NODE_OUTPUT, QStringLiteral("0x101"));
    }
    for (int level = 0; level <= levels; ++level)
        record(NODE_END, QString());
    record(NODE_END, QString());

    ArchiveWriter file;
    file.WriteU32(DOCUMENT_MAGIC);
    file.WriteU32(count);
    for (int i = 0; i < 7 + 2 + 14; ++i)
        file.WriteU32(0);
    file.WriteU32(DOCUMENT_MAGIC);
    QByteArray bytes = file.Bytes() + records.Bytes();
    for (int i = 0; i < 4 + 7; ++i)
        bytes.append("\x21\x43\x65\x87", 4);
    return bytes;
}

// The depth of the deepest entry below `first` and its siblings, counted without recursion.
int deepest(const CKavelTree &tree)
{
    int depth = 0;
    std::vector<std::pair<TreeItem, int>> pending{{tree.GetChildItem(TreeItem::TopLevel()), 1}};
    while (!pending.empty()) {
        const auto [item, level] = pending.back();
        pending.pop_back();
        if (item.IsNull())
            continue;
        depth = std::max(depth, level);
        pending.emplace_back(tree.GetNextSiblingItem(item), level);
        pending.emplace_back(tree.GetChildItem(item), level + 1);
    }
    return depth;
}

class DeepNestingTest : public ::testing::Test {
protected:
    CKavelTree &tree() { return *m_doc.GetTreeView(); }

    testing_support::TempFolder m_folder;
    testing_support::RecordingDialogs m_dialogs;
    MemoryClipboard m_clipboard;
    platform::ServiceRegistration m_installed = platform::Service<ClipboardStore>::Lend(m_clipboard);
    CKavelDoc m_doc;
};

// About 50 000 levels in a file of about 1 MB: the walks of save, close, preview, export and
// clipboard would exhaust the stack, so the file is refused as damaged.
TEST_F(DeepNestingTest, AFileNestingTooDeepIsRefusedAsDamaged)
{
    const QByteArray deep = nestedJobFile(50'000);
    EXPECT_GT(deep.size(), 1'000'000);
    const QString path = m_folder.write(u"deep.kvl"_qs, deep);
    EXPECT_FALSE(m_doc.OnOpenDocument(path));
    EXPECT_EQ(tree().rowCount(), 0);
    EXPECT_EQ(m_doc.PathName(), QString());
    ASSERT_EQ(m_dialogs.messages().size(), 1);
    EXPECT_TRUE(m_dialogs.messages().first().contains(u"damaged"_qs));

    // One level beyond what the tree takes is refused too.
    m_dialogs.clear();
    const QString beyond = m_folder.write(u"beyond.kvl"_qs, nestedJobFile(CKavelTree::kMaxNesting));
    EXPECT_FALSE(m_doc.OnOpenDocument(beyond));
    EXPECT_EQ(m_dialogs.messages().size(), 1);
}

// The deepest job the tree takes goes through every walk: load, save, preview, text export,
// copy and paste, close.
TEST_F(DeepNestingTest, TheDeepestJobTheTreeTakesGoesThroughEveryWalk)
{
    const int levels = CKavelTree::kMaxNesting - 1;
    const QString path = m_folder.write(u"deepest.kvl"_qs, nestedJobFile(levels));
    ASSERT_TRUE(m_doc.OnOpenDocument(path));
    EXPECT_EQ(deepest(tree()), CKavelTree::kMaxNesting + 1); // the Root, the Matrix nodes, an Output

    const QString saved = m_folder.filePath(u"saved.kvl"_qs);
    ASSERT_TRUE(m_doc.OnSaveDocument(saved));
    EXPECT_EQ(m_folder.read(u"saved.kvl"_qs), m_folder.read(u"deepest.kvl"_qs));

    NullPreviewPainter painter;
    tree().DrawJob(painter, &m_doc);
    EXPECT_FALSE(SaveAsText(tree()).isEmpty());

    std::vector<TreeItem> all;
    tree().ForEachNode(
        [&](TreeItem item) {
            all.push_back(item);
            return false;
        },
        tree().GetChildItem(TreeItem::TopLevel()));
    for (const TreeItem item : all)
        tree().SetItemSelected(item, true);
    CopySelection(tree());
    ASSERT_TRUE(m_clipboard.m_block.has_value());
    tree().SetSelectedItem(tree().GetChildItem(tree().FindTopLevelItem(NODE_ROOT)));
    PasteNodes(m_doc);
    EXPECT_LE(deepest(tree()), CKavelTree::kMaxNesting + 1);

    EXPECT_TRUE(m_doc.OnNewDocument());
    EXPECT_EQ(tree().rowCount(), 0);
}

// A clipboard block is outside input as well: 50 000 nested containers paste without
// nesting deeper than the tree takes.
TEST_F(DeepNestingTest, ADeepClipboardBlockPastesNoDeeperThanTheTreeTakes)
{
    std::vector<ClipboardRecord> records(50'000, ClipboardRecord{NODE_MATRIX, u"1,0.0,0.0"_qs});
    m_clipboard.m_block = EncodeClipboardBlock(records);
    ASSERT_TRUE(m_doc.OnNewDocument());
    tree().AddNode(TreeItem(), NODE_ROOT, QString::fromUtf16(kDefaultRootText));
    tree().SetSelectedItem(tree().FindTopLevelItem(NODE_ROOT));
    PasteNodes(m_doc);
    EXPECT_LE(deepest(tree()), CKavelTree::kMaxNesting);
    NullPreviewPainter painter;
    tree().DrawJob(painter, &m_doc);
    EXPECT_TRUE(m_doc.OnNewDocument());
}

} // namespace
