/*
 * Tests the undo record for deletions, modifications and insertions on a job tree. A fixture holds
 * a tree and an undo object and finds Root children by their parameter string. It also deletes an
 * entry the way a deletion of marked entries does, recording descendants first and the entry last.
 * Each test begins a step of one kind, records entries, changes the tree, then undoes. It compares
 * the tree or the Root's child list with what it was, including where restored entries land.
 */
#include "model/item.h"
#include "model/kavel_tree.h"
#include "model/node_types.h"
#include "model/undo.h"

#include "tests/model/job_builder.h"

#include <gtest/gtest.h>

namespace {

using namespace model;
using testing_support::AddRecords;
using testing_support::DumpList;
using testing_support::DumpTree;

class UndoTest : public ::testing::Test {
protected:
    TreeItem root() const { return m_tree.FindTopLevelItem(NODE_ROOT); }
    // The entry of the Root's child with that parameter string.
    TreeItem child(TreeItem parent, const QString &text) const
    {
        // Walks the direct children only and returns the first match, or a null item when none has
        // that text.
        for (TreeItem item = m_tree.GetChildItem(parent); !item.IsNull(); item = m_tree.GetNextSiblingItem(item))
            if (m_tree.GetItemNode(item)->GetText() == text)
                return item;
        return {};
    }
    // Records and destroys the items as a deletion of the marked entries does: every
    // descendant before its container, then the entry itself.
    void deleteEntry(TreeItem item)
    {
        // Descendants go first through DeleteItems, which only the observer-based test records.
        // The entry's own record is added last with its parent, while the entry itself stays in
        // the tree.
        const TreeItem first = m_tree.GetChildItem(item);
        if (!first.IsNull())
            m_tree.DeleteItems(first);
        m_undo.RecordDeletion(m_tree, m_tree.GetParentItem(item), *m_tree.GetItemNode(item));
    }

    CKavelTree m_tree;
    CUndo m_undo;
};

// Stands in for the document: records the descendants that DeleteItems destroys.
class UndoRecordingObserver : public TreeObserver {
public:
    // Records each item DeleteItems destroys under its parent, and a cleared tree resets the undo
    // step to none.
    UndoRecordingObserver(CKavelTree &tree, CUndo &undo) : m_tree(tree), m_undo(undo) {}
    void OnItemDeleted(TreeItem parent, const CItem &item) override { m_undo.RecordDeletion(m_tree, parent, item); }
    void OnTreeCleared() override { m_undo.Begin(CUndo::UNDO_NONE); }
    CKavelTree &m_tree;
    CUndo &m_undo;
};

TEST_F(UndoTest, DeletedMatrixComesBackWithItsChildrenInOrder)
{
    UndoRecordingObserver observer(m_tree, m_undo);
    m_tree.SetObserver(&observer);
    // Matrix M holds c1 and c2, closed by its End, between delays 1 and 2.
    AddRecords(m_tree, {{NODE_ROOT, u"Root,S,,0,0.00"_qs},
                        {NODE_DELAY, u"1"_qs},
                        {NODE_MATRIX, u"M"_qs},
                        {NODE_OUTPUT, u"c1"_qs},
                        {NODE_OUTPUT, u"c2"_qs},
                        {NODE_END, {}},
                        {NODE_DELAY, u"2"_qs}});
    const QString before = DumpTree(m_tree);

    m_undo.Begin(CUndo::UNDO_DELETE);
    deleteEntry(child(root(), u"M"_qs));
    // Three records: the matrix's contents reported by the observer plus the matrix itself.
    EXPECT_EQ(m_undo.GetCount(), 3);
    // The Matrix was only recorded by deleteEntry and leaves the tree here.
    m_undo.DeleteRecordedEntries(&m_tree);
    EXPECT_EQ(DumpList(m_tree, m_tree.GetChildItem(root())), u"8:1 8:2 "_qs);

    // Undo rebuilds the tree exactly as dumped before and leaves the undo empty, with kind none.
    m_undo.Undo(&m_tree);
    EXPECT_EQ(DumpTree(m_tree), before);
    EXPECT_EQ(m_undo.GetCount(), 0);
    EXPECT_EQ(m_undo.GetKind(), CUndo::UNDO_NONE);
    // The restored Matrix returns to the Root at its end.
    EXPECT_EQ(m_tree.AddNode(TreeItem(), NODE_END, {}), root());
}

TEST_F(UndoTest, AdjacentDeletedSiblingsComeBackInTheirPlaces)
{
    AddRecords(m_tree, {{NODE_ROOT, u"Root,S,,0,0.00"_qs},
                        {NODE_DELAY, u"X"_qs},
                        {NODE_DELAY, u"A"_qs},
                        {NODE_DELAY, u"B"_qs},
                        {NODE_DELAY, u"C"_qs}});
    m_undo.Begin(CUndo::UNDO_DELETE);
    // A and B are adjacent, so each restore must land between X and C in the original order.
    deleteEntry(child(root(), u"A"_qs));
    deleteEntry(child(root(), u"B"_qs));
    m_undo.DeleteRecordedEntries(&m_tree);
    EXPECT_EQ(DumpList(m_tree, m_tree.GetChildItem(root())), u"8:X 8:C "_qs);

    m_undo.Undo(&m_tree);
    EXPECT_EQ(DumpList(m_tree, m_tree.GetChildItem(root())), u"8:X 8:A 8:B 8:C "_qs);
}

TEST_F(UndoTest, FirstChildComesBackFirst)
{
    // A has no previous sibling to anchor on, yet it must return before B.
    AddRecords(m_tree, {{NODE_ROOT, u"Root,S,,0,0.00"_qs}, {NODE_DELAY, u"A"_qs}, {NODE_DELAY, u"B"_qs}});
    m_undo.Begin(CUndo::UNDO_DELETE);
    deleteEntry(child(root(), u"A"_qs));
    m_undo.DeleteRecordedEntries(&m_tree);
    m_undo.Undo(&m_tree);
    EXPECT_EQ(DumpList(m_tree, m_tree.GetChildItem(root())), u"8:A 8:B "_qs);
}

TEST_F(UndoTest, ModificationRestoresJobNodesOnly)
{
    AddRecords(m_tree, {{NODE_ROOT, u"Root,S,,0,0.00"_qs},
                        {NODE_DELAY, u"A"_qs},
                        {NODE_DELAY, u"B"_qs},
                        {NODE_END, {}},
                        {NODE_VAR, u"v,1,N,"_qs}});
    const TreeItem a = child(root(), u"A"_qs);
    const TreeItem b = child(root(), u"B"_qs);
    const TreeItem variable = m_tree.GetChildItem(m_tree.FindTopLevelItem(NODE_VAR_ROOT));
    m_undo.Begin(CUndo::UNDO_MODIFY);
    // Each record holds the node's current text and two null items. The variable is recorded too,
    // but the undo does not restore it.
    for (const TreeItem item : {a, b, variable})
        m_undo.Add(*m_tree.GetItemNode(item), TreeItem(), TreeItem());
    for (const TreeItem item : {a, b, variable})
        m_tree.GetItemNode(item)->SetText(u"changed"_qs);
    m_tree.DeleteEntry(b); // a record whose entry is gone is skipped

    m_undo.Undo(&m_tree);
    EXPECT_EQ(m_tree.GetItemNode(a)->GetText(), u"A"_qs);
    EXPECT_EQ(m_tree.GetItemNode(variable)->GetText(), u"changed"_qs);
    EXPECT_EQ(m_undo.GetCount(), 0);
}

TEST_F(UndoTest, InsertionRemovesTheRecordedJobNodes)
{
    AddRecords(m_tree, {{NODE_ROOT, u"Root,S,,0,0.00"_qs}, {NODE_DELAY, u"X"_qs}});
    m_undo.Begin(CUndo::UNDO_INSERT);
    for (const char16_t *text : {u"A", u"B"}) {
        // Each insertion is recorded with its new item, which the undo removes again.
        const TreeItem added = m_tree.AddNode(TreeItem::Last(), NODE_DELAY, QString::fromUtf16(text));
        m_undo.Add(*m_tree.GetItemNode(added), added, TreeItem());
    }
    const TreeItem variable = m_tree.CreateVariable(u"v"_qs);
    m_undo.Add(*m_tree.GetItemNode(variable), variable, TreeItem());

    m_undo.Undo(&m_tree);
    EXPECT_EQ(DumpList(m_tree, m_tree.GetChildItem(root())), u"8:X "_qs);
    EXPECT_TRUE(m_tree.IsValid(variable)); // pasted variables stay
}

TEST_F(UndoTest, AStepWithoutRecordsUndoesNothing)
{
    AddRecords(m_tree, {{NODE_ROOT, u"Root,S,,0,0.00"_qs}, {NODE_DELAY, u"X"_qs}});
    m_undo.Begin(CUndo::UNDO_DELETE);
    m_undo.Add(*m_tree.GetItemNode(child(root(), u"X"_qs)), root(), TreeItem::First());
    // Beginning a new step drops the delete record added just before. The count is therefore 0,
    // and Undo leaves the tree, Y included, as it was.
    m_undo.Begin(CUndo::UNDO_INSERT); // an insertion by command records nothing
    m_tree.AddNode(TreeItem::Last(), NODE_DELAY, u"Y"_qs);
    EXPECT_EQ(m_undo.GetCount(), 0);
    const QString before = DumpTree(m_tree);
    m_undo.Undo(&m_tree);
    EXPECT_EQ(DumpTree(m_tree), before);
}

} // namespace
