/*
 * Tests the clipboard format for tree nodes and the copy and paste commands built on it.
 * EncodeClipboardBlock packs (type, text) records behind a 32-bit little-endian count, and
 * DecodeClipboardBlock reverses this and refuses short or inconsistent input. ShiftPastePosition
 * wraps a shifted position back into the field. The fixture lends a MemoryClipboard as the
 * ClipboardStore service, builds a small job tree, and pastes after node X as the context menu
 * would, so each test compares the Root's children before and after.
 */
#include "model/item.h"
#include "model/kavel_doc.h"
#include "model/language.h"
#include "model/node_clipboard.h"
#include "model/node_types.h"
#include "platform/service.h"

#include "tests/model/job_builder.h"
#include "tests/support/model_fakes.h"
#include "tests/support/recording_dialogs.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace {

using namespace model;
using testing_support::AddRecords;
using testing_support::DumpList;
using testing_support::MemoryClipboard;

TEST(ClipboardBlock, RecordLayout)
{
    const QByteArray block = EncodeClipboardBlock({{NODE_DELAY, u"abc"_qs}, {NODE_LABEL, u"x"_qs}});
    // The count takes four bytes, then 18 for "abc" and 14 for "x". The two extra characters of
    // "abc" account for the four-byte difference, two bytes each in UTF-16.
    ASSERT_EQ(block.size(), 4 + 18 + 14);
    EXPECT_EQ(block.left(22).toHex(), QByteArray("02000000" "08000000" "06000000" "610062006300" "0000" "0000"));
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(block.constData() + 22), 20u); // B starts 18 bytes after A
    // An empty list encodes as the zero count alone.
    EXPECT_EQ(EncodeClipboardBlock({}).toHex(), QByteArray("00000000"));
}

TEST(ClipboardBlock, DecodesWhatItEncodes)
{
    const std::vector<ClipboardRecord> records{
        {NODE_MATRIX, u"3,1.0"_qs}, {NODE_VAR, QString()}, {NODE_SAY, u"\u20ac\U0001F600"_qs}};
    // The round trip must keep a null text and a character outside the Basic Multilingual Plane,
    // which UTF-16 stores as a surrogate pair.
    EXPECT_EQ(DecodeClipboardBlock(EncodeClipboardBlock(records)), records);
    // Bytes after the last record are ignored.
    EXPECT_EQ(DecodeClipboardBlock(EncodeClipboardBlock(records) + QByteArray(6, 'x')), records);
}

TEST(ClipboardBlock, MalformedBlocksAreRefused)
{
    const QByteArray good = EncodeClipboardBlock({{NODE_DELAY, u"abc"_qs}, {NODE_LABEL, u"x"_qs}});
    // Every strict prefix of a valid block, down to the empty one, must be refused, so each length
    // has to be checked before it is read.
    for (qsizetype size = 0; size < good.size(); ++size)
        EXPECT_FALSE(DecodeClipboardBlock(good.left(size))) << size;

    // The 32-bit field at byte 8 is set to an odd value in one copy and to a value far beyond the
    // block in another. The count at byte 0 is set to its maximum, asking for more records than
    // the block can hold.
    QByteArray oddSize = good;
    qToLittleEndian<std::uint32_t>(5, oddSize.data() + 8);
    QByteArray hugeText = good;
    qToLittleEndian<std::uint32_t>(0xFFFFFFFE, hugeText.data() + 8);
    QByteArray hugeCount = good;
    qToLittleEndian<std::uint32_t>(0xFFFFFFFF, hugeCount.data());
    for (const QByteArray &block : {oddSize, hugeText, hugeCount})
        EXPECT_FALSE(DecodeClipboardBlock(block));
}

TEST(ClipboardBlock, PastePositionWrapsIntoTheField)
{
    // Here (0,0)+(100,100) stays at (100,100), while (1950,1650)+(100,100)=(2050,1750) wraps by
    // 2000 and 1700 to (50,50).
    EXPECT_EQ(ShiftPastePosition({0, 0}, {100, 100}, 2000, 1700), QPoint(100, 100));
    EXPECT_EQ(ShiftPastePosition({1950, 1650}, {100, 100}, 2000, 1700), QPoint(50, 50));
    EXPECT_EQ(ShiftPastePosition({-150, 10}, {100, -20}, 2000, 1700), QPoint(-50, -10)); // sign of the dividend
    // A zero-sized field returns the position without any shift.
    EXPECT_EQ(ShiftPastePosition({1950, 1650}, {100, 100}, 0, 0), QPoint(1950, 1650));
}

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // X is a direct child of Root, and M holds c1 and c2. Each NODE_END closes the container
        // opened last, and v goes under the existing variables root.
        AddRecords(tree(), {{NODE_ROOT, u"Root,S,,0,0.00"_qs},
                            {NODE_DELAY, u"X"_qs},
                            {NODE_MATRIX, u"M"_qs},
                            {NODE_OUTPUT, u"c1"_qs},
                            {NODE_OUTPUT, u"c2"_qs},
                            {NODE_END, {}},
                            {NODE_END, {}},
                            {NODE_BACKGROUND, u"Bg"_qs},
                            {NODE_END, {}},
                            {NODE_VAR, u"v,1,N,"_qs}});
    }
    CKavelTree &tree() { return *m_doc.GetTreeView(); }
    TreeItem root() { return tree().FindTopLevelItem(NODE_ROOT); }
    TreeItem x() { return tree().GetChildItem(root()); }
    // DumpList writes each node as type:text, with its children in brackets.
    QString rootList() { return DumpList(tree(), tree().GetChildItem(root())); }
    // Pastes after X in the Root, as the context menu on X sets it up.
    void pasteAfterX()
    {
        // The container, the insert-after node and the selection are set together, because
        // PasteNodes reads all three.
        tree().SetCurrentContainer(root());
        tree().SetInsertAfter(x());
        tree().SetSelectedItem(x());
        PasteNodes(m_doc);
    }

    testing_support::RecordingDialogs m_dialogs;
    MemoryClipboard m_clipboard;
    // Declared after m_clipboard and before m_doc, so the lent clipboard exists before the
    // document is built and outlives it.
    platform::ServiceRegistration m_installed = platform::Service<model::ClipboardStore>::Lend(m_clipboard);
    CKavelDoc m_doc;
};

TEST_F(ClipboardTest, CopyTakesMarkedNodesChildrenFirstAndNeverTheRoot)
{
    const TreeItem matrix = tree().GetNextSiblingItem(x());
    // Marks Root, M, both children of M and the variable v.
    for (TreeItem item : {root(), matrix, tree().GetChildItem(matrix), tree().GetNextSiblingItem(tree().GetChildItem(matrix)),
                          tree().GetChildItem(tree().FindTopLevelItem(NODE_VAR_ROOT))})
        tree().SetItemSelected(item, true);
    CopySelection(tree());
    ASSERT_TRUE(m_clipboard.m_block);
    // Children come before their container, and the root is left out.
    EXPECT_EQ(DecodeClipboardBlock(*m_clipboard.m_block),
              (std::vector<ClipboardRecord>{{NODE_OUTPUT, u"c1"_qs}, {NODE_OUTPUT, u"c2"_qs}, {NODE_MATRIX, u"M"_qs},
                                            {NODE_VAR, u"v,1,N,"_qs}}));

    // Nothing marked: a block with the count 0.
    tree().ForEachNode([this](TreeItem item) { tree().SetItemSelected(item, false); return false; }, root());
    CopySelection(tree());
    EXPECT_EQ(m_clipboard.m_block->toHex(), QByteArray("00000000"));
}

TEST_F(ClipboardTest, PasteInsertsLaterRecordsBeforeEarlierOnesAndUndoRemovesThem)
{
    m_clipboard.m_block = EncodeClipboardBlock({{NODE_DELAY, u"A"_qs}, {NODE_DELAY, u"B"_qs}});
    const QString before = rootList();
    pasteAfterX();
    // Each record is inserted straight after X, so B, pasted second, ends up ahead of A. The undo
    // list holds two entries, yet one OnEditUndo below removes both.
    EXPECT_EQ(rootList(), u"8:X 8:B 8:A 11:M[6:c1 6:c2 ] "_qs);
    EXPECT_TRUE(m_doc.IsModified());
    EXPECT_EQ(m_doc.Undo().GetCount(), 2);
    EXPECT_TRUE(m_doc.IsCommandEnabled(ID_EDIT_UNDO));

    m_doc.OnEditUndo();
    EXPECT_EQ(rootList(), before);
    EXPECT_FALSE(m_doc.IsCommandEnabled(ID_EDIT_UNDO));
}

TEST_F(ClipboardTest, PastedContainerTakesTheRecordsAfterIt)
{
    m_clipboard.m_block = EncodeClipboardBlock({{NODE_MATRIX, u"N"_qs}, {NODE_DELAY, u"in"_qs}});
    pasteAfterX();
    // A pasted container takes the records that follow it as its children, so "in" ends up inside
    // N rather than beside it.
    EXPECT_EQ(rootList(), u"8:X 11:N[8:in ] 11:M[6:c1 6:c2 ] "_qs);
}

TEST_F(ClipboardTest, CountZeroOnlyMarksModified)
{
    // A zero count inserts no nodes, yet the document is still marked modified and no message is
    // shown.
    m_clipboard.m_block = EncodeClipboardBlock({});
    const QString before = rootList();
    pasteAfterX();
    EXPECT_EQ(rootList(), before);
    EXPECT_TRUE(m_doc.IsModified());
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

TEST_F(ClipboardTest, MalformedOrMissingBlocksInsertNothing)
{
    const QString before = rootList();
    // Chopping three bytes makes the block undecodable, so the paste inserts nothing and reports
    // one message.
    QByteArray truncated = EncodeClipboardBlock({{NODE_DELAY, u"A"_qs}});
    truncated.chop(3);
    m_clipboard.m_block = truncated;
    pasteAfterX();
    EXPECT_EQ(rootList(), before);
    EXPECT_EQ(m_dialogs.messages().size(), 1);

    m_clipboard.m_block.reset();
    pasteAfterX();
    EXPECT_EQ(rootList(), before);
    EXPECT_FALSE(m_doc.IsCommandEnabled(ID_EDIT_PASTE));

    // When the clipboard cannot be used, paste and copy each report the same message.
    m_clipboard.m_usable = false;
    pasteAfterX();
    CopySelection(tree());
    EXPECT_EQ(m_dialogs.messages().mid(1), (QStringList{u"Unable to use clipboard"_qs, u"Unable to use clipboard"_qs}));
}

TEST_F(ClipboardTest, NeverASecondRootBackgroundOrVariablesRoot)
{
    // The pasted root, background and variables root are dropped. The variable w joins the
    // existing variables root, and only the delay A enters the job.
    m_clipboard.m_block = EncodeClipboardBlock({{NODE_ROOT, u"R2"_qs},
                                                {NODE_BACKGROUND, u"Bg2"_qs},
                                                {NODE_VAR_ROOT, u"Variable"_qs},
                                                {NODE_VAR, u"w,2,N,"_qs},
                                                {NODE_DELAY, u"A"_qs}});
    pasteAfterX();
    EXPECT_EQ(DumpList(tree(), tree().GetChildItem(TreeItem::TopLevel())),
              u"1:Root,S,,0,0.00[8:X 8:A 11:M[6:c1 6:c2 ] ] 17:Bg 32:Variable[33:v,1,N, 33:w,2,N, ] "_qs);

    // Undo removes the job node; the pasted variable stays.
    m_doc.OnEditUndo();
    EXPECT_EQ(rootList(), u"8:X 11:M[6:c1 6:c2 ] "_qs);
    EXPECT_EQ(tree().ListVariables(), (QStringList{u"v"_qs, u"w"_qs}));
}

TEST_F(ClipboardTest, CaretOnAPositionValueShowsText304)
{
    m_clipboard.m_block = EncodeClipboardBlock({{NODE_DELAY, u"A"_qs}});
    // With the selection on the last item, the paste is refused with text 304 and the document
    // stays unmodified.
    tree().SetSelectedItem(TreeItem::Last());
    PasteNodes(m_doc);
    EXPECT_EQ(m_dialogs.messages(), QStringList{g_language.GetString(304)});
    EXPECT_FALSE(m_doc.IsModified());
}

TEST_F(ClipboardTest, CutAndPasteMovesOneInsertStep)
{
    MachineGeometry geometry;
    geometry.StepX = 2000;
    geometry.StepY = 1700;
    m_doc.SetMachineGeometry(geometry);
    // Setting the previous insert point to the current one leaves the difference as exactly the
    // step the paste adds, which here is (100, 100).
    m_doc.SetPrevInsertPoint(m_doc.InsertPoint()); // what Cut does
    m_clipboard.m_block = EncodeClipboardBlock({{NODE_DELAY, u"A"_qs}});
    pasteAfterX();
    const QPoint offset = m_doc.InsertPoint() - m_doc.PrevInsertPoint();
    EXPECT_EQ(ShiftPastePosition({0, 0}, offset, 2000, 1700), QPoint(100, 100));
}

} // namespace
