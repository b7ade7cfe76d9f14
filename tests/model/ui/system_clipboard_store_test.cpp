/*
 * Tests the system clipboard store lent as the clipboard service. Plain text on the clipboard is
 * not a block, and ReadBlock still succeeds but empties the optional it is given. A document then
 * copies a selected entry. The block appears on the system clipboard under the clipboard MIME
 * type, paste becomes enabled, and pasting after the entry duplicates it.
 */
#include "model/kavel_doc.h"
#include "model/node_clipboard.h"
#include "model/node_types.h"
#include "model/ui/system_clipboard_store.h"
#include "platform/service.h"

#include "tests/model/job_builder.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

using namespace model;

TEST(SystemClipboardStore, CopyAndPasteThroughTheSystemClipboard)
{
    ui::SystemClipboardStore store;
    platform::ServiceRegistration installed = platform::Service<model::ClipboardStore>::Lend(store);
    QGuiApplication::clipboard()->setText(QStringLiteral("plain text"));
    EXPECT_FALSE(store.HasBlock());
    // Starts non-empty so the check below shows ReadBlock clearing it rather than merely leaving
    // it empty.
    std::optional<QByteArray> block = QByteArray("stale");
    ASSERT_TRUE(store.ReadBlock(block));
    EXPECT_FALSE(block);

    CKavelDoc doc;
    CKavelTree &tree = *doc.GetTreeView();
    testing_support::AddRecords(tree, {{NODE_ROOT, u"Root,S,,0,0.00"_qs}, {NODE_DELAY, u"X"_qs}});
    const TreeItem x = tree.GetChildItem(tree.FindTopLevelItem(NODE_ROOT));
    tree.SetItemSelected(x, true);
    tree.SetSelectedItem(x);
    EXPECT_TRUE(doc.OnCommand(ID_EDIT_COPY));
    ASSERT_TRUE(store.HasBlock());
    EXPECT_TRUE(doc.IsCommandEnabled(ID_EDIT_PASTE));
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QString::fromLatin1(kClipboardMimeType)),
              EncodeClipboardBlock({{NODE_DELAY, u"X"_qs}}));

    // Paste goes into the Root container after X, so the list read from X shows two X entries.
    tree.SetCurrentContainer(tree.FindTopLevelItem(NODE_ROOT));
    tree.SetInsertAfter(x);
    EXPECT_TRUE(doc.OnCommand(ID_EDIT_PASTE));
    EXPECT_EQ(testing_support::DumpList(tree, x), u"8:X 8:X "_qs);
}

} // namespace
