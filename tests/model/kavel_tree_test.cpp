/*
 * Tests CKavelTree, the Qt item model that holds a job's nodes, with a QAbstractItemModelTester
 * watching every change so any breach of the model contract fails the test at once. Nodes arrive
 * either as type records through AddNode, which keeps a current container that container records
 * open and end records close, or as whole nodes through InsertNode. Other tests cover the sorted,
 * case-insensitive variables and the global lookups that reach them from worker threads, preview
 * drawing order, post-order traversal, deletion reported to a TreeObserver, label lists and the
 * display roles. LoggingNode is a job node that logs each draw to a list the test owns.
 */
#include "model/kavel_tree.h"

#include "model/expression.h"
#include "model/io_conditions.h"
#include "model/item.h"
#include "model/node_kinds.h"
#include "model/preview_painter.h"
#include "model/variable_lookup.h"
#include "model/variables.h"
#include "platform/worker_stop.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace model;

// A job node that records each draw in a shared log under its name.
class LoggingNode : public CSeq {
public:
    // Holds the log by reference, so each test declares the log before inserting nodes that write
    // to it.
    LoggingNode(int type, QString name, QStringList &log, int repeats = 0)
        : CSeq(name), m_name(std::move(name)), m_log(log), m_repeats(repeats)
    {
        SetType(type);
    }
    QString GetName() override { return m_name; }
    // Image 5 normally, kErrorImage once a failed draw has set the error flag.
    int GetImage(bool) const override { return HasError() ? kErrorImage : 5; }
    // Logs the name, with a trailing * when drawn as selected; with m_fail set it flags the error
    // and reports failure.
    bool Draw(PreviewPainter &, CKavelDoc *, bool selected) override
    {
        m_log << (selected ? m_name + u'*' : m_name);
        if (m_fail)
            SetError(true);
        return !m_fail;
    }
    // Returning false keeps the preview out of this node's children.
    bool Evaluate(CKavelDoc *) override { return m_descend; }
    // Post-decrement ends the iteration only once the count is used up: with 3 it answers false,
    // false, false, then true, so the node and its list are drawn four times.
    bool NextIteration() override { return m_repeats-- <= 0; }

    QString m_name;
    QStringList &m_log;
    int m_repeats;
    bool m_fail = false;
    bool m_descend = true;
};

class TreeTest : public ::testing::Test {
protected:
    // Both helpers walk one level of children through sibling links, starting at the first child.
    std::vector<int> typesUnder(TreeItem parent) const
    {
        std::vector<int> types;
        for (TreeItem item = m_tree.GetChildItem(parent); !item.IsNull(); item = m_tree.GetNextSiblingItem(item))
            types.push_back(m_tree.GetItemNode(item)->Type());
        return types;
    }
    QStringList textsUnder(TreeItem parent) const
    {
        QStringList texts;
        for (TreeItem item = m_tree.GetChildItem(parent); !item.IsNull(); item = m_tree.GetNextSiblingItem(item))
            texts << m_tree.GetItemText(item);
        return texts;
    }
    TreeItem add(int type, const QString &text = QString())
    {
        // A null after-handle lets AddNode place the node by the current container.
        return m_tree.AddNode(TreeItem(), type, text);
    }
    TreeItem insert(TreeItem parent, std::unique_ptr<CItem> node)
    {
        // Appends under parent, whatever the current container is.
        return m_tree.InsertNode(parent, TreeItem::Last(), std::move(node));
    }

    CKavelTree m_tree;
    // Built after m_tree and destroyed before it, so it watches the model for the test's whole
    // life; Fatal mode aborts on the first contract breach.
    QAbstractItemModelTester m_tester{&m_tree, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(TreeTest, FirstNodeOfAnEmptyTreeCreatesTheRoot)
{
    // No root exists yet, so adding a mark first creates Root with its default record and puts the
    // mark under it.
    const TreeItem mark = add(NODE_MARK_TEXT, u"F,ABC"_qs);
    const TreeItem root = m_tree.FindTopLevelItem(NODE_ROOT);
    ASSERT_FALSE(root.IsNull());
    EXPECT_EQ(m_tree.GetItemNode(root)->GetText(), u"Root,S,,0,0.00"_qs);
    EXPECT_EQ(m_tree.GetItemText(root), u"Root"_qs);
    EXPECT_EQ(m_tree.GetParentItem(mark), root);
    // The displayed text differs from the stored record: the mark's F,ABC shows as Mark ABC and
    // Root's record as Root.
    EXPECT_EQ(m_tree.GetItemText(mark), u"Mark ABC"_qs);
    EXPECT_EQ(m_tree.GetItemImage(mark), 2);
    EXPECT_TRUE(m_tree.IsExpanded(root));
    EXPECT_EQ(m_tree.GetItemImage(root), 1); // the open folder
    // Each node knows its own handle.
    EXPECT_EQ(m_tree.GetItemNode(mark)->GetTreeItem(), mark);
    EXPECT_EQ(m_tree.CurrentContainer(), root);
}

TEST_F(TreeTest, RecordsRebuildTheTreeInOrder)
{
    // Three container records, each followed by one child and a 0 that closes the container, so
    // the load ends back at the top level.
    for (const int type : {1, 2, 0, 17, 6, 0, 32, 33, 0})
        add(type, u"X"_qs);
    EXPECT_EQ(typesUnder(TreeItem::TopLevel()), (std::vector<int>{NODE_ROOT, NODE_BACKGROUND, NODE_VAR_ROOT}));
    EXPECT_EQ(typesUnder(m_tree.FindTopLevelItem(NODE_ROOT)), std::vector<int>{NODE_MARK_TEXT});
    EXPECT_EQ(typesUnder(m_tree.FindTopLevelItem(NODE_BACKGROUND)), std::vector<int>{NODE_OUTPUT});
    EXPECT_EQ(typesUnder(m_tree.FindTopLevelItem(NODE_VAR_ROOT)), std::vector<int>{NODE_VAR});
    EXPECT_EQ(m_tree.CurrentContainer(), TreeItem::TopLevel());
    // CountNodes includes a list end per container and one for the top level: 6 nodes, 3 list ends
    // and 1 top end make 10.
    EXPECT_EQ(m_tree.CountNodes(), 10);
}

TEST_F(TreeTest, EndRecordsReturnToTheTreeParentOfEveryContainer)
{
    // The 0 after the Output closes the Matrix, the Delay lands in Root, and the last two 0s close
    // Root and then change nothing at top level.
    for (const int type : {1, 11, 6, 0, 8, 0, 0})
        add(type, u"1"_qs);
    const TreeItem root = m_tree.FindTopLevelItem(NODE_ROOT);
    EXPECT_EQ(typesUnder(root), (std::vector<int>{NODE_MATRIX, NODE_DELAY}));
    EXPECT_EQ(typesUnder(m_tree.GetChildItem(root)), std::vector<int>{NODE_OUTPUT});

    // An If inside a Matrix returns to the Matrix.
    const TreeItem matrix = m_tree.GetChildItem(root);
    m_tree.SetCurrentContainer(matrix);
    add(NODE_IF, u"I,0x101"_qs);
    add(NODE_OUTPUT);
    // AddNode of an end record returns the container it goes back to, here the Matrix that holds
    // the If.
    EXPECT_EQ(add(NODE_END), matrix);

    // At the top level an end record changes nothing.
    m_tree.SetCurrentContainer(TreeItem::TopLevel());
    EXPECT_EQ(add(NODE_END), TreeItem::TopLevel());
    EXPECT_EQ(m_tree.CurrentContainer(), TreeItem::TopLevel());
}

TEST_F(TreeTest, CodesWithoutAClassCreateNothing)
{
    // Handle 12345 need not exist; it only shows that AddNode hands back its after argument when
    // it creates nothing.
    const TreeItem after(12345);
    for (const int type : {9, 10, 18, 25, 26, 27, 28, 29, 30, 31, 34, 35, -1}) {
        EXPECT_EQ(m_tree.AddNode(after, type, u"x"_qs), after) << type;
        EXPECT_EQ(m_tree.rowCount(), 0) << type;
    }
    // Only the top-level end is counted; adding Root adds the root and its list end.
    EXPECT_EQ(m_tree.CountNodes(), 1);
    add(NODE_ROOT);
    EXPECT_EQ(m_tree.CountNodes(), 3);
}

TEST_F(TreeTest, InsertPositions)
{
    const TreeItem root = add(NODE_ROOT);
    const TreeItem a = add(NODE_SAY, u"A"_qs);
    const TreeItem b = add(NODE_SAY, u"B"_qs);
    // TreeItem::First() places a node ahead of its siblings, and naming a sibling inserts right
    // after it.
    m_tree.AddNode(TreeItem::First(), NODE_SAY, u"first"_qs);
    m_tree.AddNode(a, NODE_SAY, u"afterA"_qs);
    m_tree.AddNode(root, NODE_SAY, u"notASibling"_qs); // appended
    m_tree.DeleteEntry(b);
    m_tree.AddNode(b, NODE_SAY, u"afterDeleted"_qs);   // appended
    EXPECT_EQ(textsUnder(root), (QStringList{u"Say first"_qs, u"Say A"_qs, u"Say afterA"_qs,
                                             u"Say notASibling"_qs, u"Say afterDeleted"_qs}));
    // The deleted handle is no longer valid and has no node.
    EXPECT_EQ(m_tree.GetItemNode(b), nullptr);
    EXPECT_FALSE(m_tree.IsValid(b));
}

TEST_F(TreeTest, VariablesStaySortedAndAreFoundWithoutRegardToCase)
{
    add(NODE_ROOT);
    // Names arrive unsorted and mixed in case; the variables root is created beside Root on the
    // first one.
    for (const char16_t *name : {u"b", u"A", u"c"})
        m_tree.CreateVariable(QString::fromUtf16(name));
    // The list is kept sorted without regard to case: A, b, c.
    EXPECT_EQ(m_tree.ListVariables(), (QStringList{u"A"_qs, u"b"_qs, u"c"_qs}));
    EXPECT_EQ(typesUnder(TreeItem::TopLevel()), (std::vector<int>{NODE_ROOT, NODE_VAR_ROOT}));

    // false asks only for an existing variable; the unchanged count of 3 shows the lookup created
    // nothing.
    const CVar *b = m_tree.GetVariable(m_tree.FindVariable(u"B"_qs, false));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->GetText(), u"b"_qs);
    EXPECT_EQ(m_tree.ListVariables().size(), 3);

    // A missing variable is created, in order, and found through the global lookup too.
    EXPECT_TRUE(model::FindExistingVariable(u"Bz"_qs).IsNull());
    const TreeItem created = model::FindVariable(u"Bz"_qs);
    ASSERT_TRUE(m_tree.GetVariable(created));
    EXPECT_EQ(m_tree.ListVariables(), (QStringList{u"A"_qs, u"b"_qs, u"Bz"_qs, u"c"_qs}));
    // Another casing finds the same handle.
    EXPECT_EQ(model::FindVariable(u"bZ"_qs), created);
    EXPECT_TRUE(model::SetVariableValue(created, u"v"_qs));
    EXPECT_EQ(model::GetVariableValue(created), u"v"_qs);
    // The global lookups reached this tree because it is the active one.
    EXPECT_EQ(ActiveTree().get(), &m_tree);
}

// Only a variable name makes a variable: a bare '@' in an expression or an input condition,
// or a name that holds a comma, creates nothing (and nothing that a save would write).
TEST_F(TreeTest, NamesThatAreNoVariableNamesCreateNothing)
{
    add(NODE_ROOT);
    // Empty names and names holding a comma, a space or a double quote are each refused.
    for (const char16_t *name : {u"", u"a,b", u"a b", u"x\"y"}) {
        EXPECT_TRUE(model::FindVariable(QString::fromUtf16(name)).IsNull()) << QString::fromUtf16(name).toStdString();
        // A second lookup of the same name also finds nothing, so the first left nothing behind.
        EXPECT_TRUE(model::FindVariable(QString::fromUtf16(name)).IsNull());
    }
    int error = 0;
    // A bare @ counts as 0 in a number.
    EXPECT_EQ(model::GetNumber(u"@", 0, error), 0);
    model::EvalInputCondition(u"@"_qs, 0, 0);
    model::EvalInputCondition(u"!@ & 1"_qs, 0, 0);
    // Neither the lookups nor the conditions created a variables root.
    EXPECT_TRUE(m_tree.FindTopLevelItem(NODE_VAR_ROOT).IsNull());
    EXPECT_TRUE(m_tree.ListVariables().isEmpty());
}

TEST_F(TreeTest, VariableRecordWithoutVariablesRootGetsOne)
{
    // Root is opened then closed, so the variable record arrives at the top level.
    add(NODE_ROOT);
    add(NODE_END);
    // The record V,1 gives name and value; the lookup by v finds it regardless of case.
    const TreeItem variable = add(NODE_VAR, u"V,1"_qs);
    EXPECT_EQ(m_tree.GetParentItem(variable), m_tree.FindTopLevelItem(NODE_VAR_ROOT));
    EXPECT_EQ(m_tree.GetValue(m_tree.FindVariable(u"v"_qs, false)), u"1"_qs);

    // A second variables root record (a file that holds two) is the one there already.
    const TreeItem variables = m_tree.FindTopLevelItem(NODE_VAR_ROOT);
    // A second variables root record returns the existing one, and the W record then joins it.
    EXPECT_EQ(add(NODE_VAR_ROOT, u"Variable"_qs), variables);
    add(NODE_VAR, u"W,2"_qs);
    EXPECT_EQ(typesUnder(TreeItem::TopLevel()), (std::vector<int>{NODE_ROOT, NODE_VAR_ROOT}));
    EXPECT_EQ(m_tree.ListVariables(), (QStringList{u"V"_qs, u"W"_qs}));
}

TEST_F(TreeTest, VariablesAreFoundFromOtherThreads)
{
    add(NODE_ROOT);
    m_tree.CreateVariable(u"A"_qs);
    TreeItem found;
    std::atomic<bool> done{false};
    // The worker's lookup is answered only while this thread handles events, hence the loop before
    // the join.
    std::thread worker([&] {
        found = model::FindVariable(u"NEW"_qs);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_TRUE(m_tree.GetVariable(found));
    EXPECT_EQ(m_tree.ListVariables(), (QStringList{u"A"_qs, u"NEW"_qs}));
}

// A worker keeps a variable across the UI thread's changes: once the variable is deleted or
// the tree is cleared (New, Open, Undo), its next use fails cleanly instead of reaching freed
// memory.
TEST_F(TreeTest, AWorkersVariableStopsWorkingWhenTheUiRemovesIt)
{
    enum class Removal { DeleteEntry, ClearTree };
    // Each pass starts from an empty tree, since the pass ends with ClearTree.
    for (const Removal removal : {Removal::DeleteEntry, Removal::ClearTree}) {
        add(NODE_ROOT);
        m_tree.CreateVariable(u"Held"_qs);
        TreeItem held;
        std::optional<QString> before;
        std::optional<QString> after;
        bool setAfter = true;
        // step hands control back and forth: 1 when the worker has set and read its variable, 2
        // once this thread has removed it, 3 when the worker has tried again.
        std::atomic<int> step{0};
        std::thread worker([&] {
            held = model::FindVariable(u"HELD"_qs);
            model::SetVariableValue(held, u"from the worker"_qs);
            before = model::GetVariableValue(held);
            step = 1;
            // The worker spins with yield; only this thread pumps events, which the worker's first
            // calls may need.
            while (step != 2)
                std::this_thread::yield();
            after = model::GetVariableValue(held);
            setAfter = model::SetVariableValue(held, u"late"_qs);
            step = 3;
        });
        while (step != 1)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Removes the variable either by deleting its entry or by clearing the whole tree.
        if (removal == Removal::DeleteEntry)
            m_tree.DeleteEntry(held);
        else
            m_tree.ClearTree();
        step = 2;
        while (step != 3)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        worker.join();
        EXPECT_EQ(before, u"from the worker"_qs);
        // After the removal the held handle reads no value and a set reports failure.
        EXPECT_EQ(after, std::nullopt);
        EXPECT_FALSE(setAfter);
        // The variable is gone, and the late set did not bring it back.
        EXPECT_TRUE(m_tree.FindVariable(u"Held"_qs, false).IsNull());
        m_tree.ClearTree();
    }
}

// The tree's thread is busy (it never runs its event loop here); closing the worker's machine
// releases the worker at once with no variable, and nothing is created later.
TEST_F(TreeTest, AWorkerWaitingForALookupIsReleasedWhenItsMachineCloses)
{
    add(NODE_ROOT);
    std::stop_source machine;
    std::atomic<bool> waiting{false};
    std::thread worker([&] {
        // Ties the machine's stop token to this worker thread for the lookup below.
        platform::ScopedWorkerStop stop(machine.get_token());
        waiting = true;
        EXPECT_TRUE(model::FindVariable(u"LATE"_qs).IsNull());
    });
    // Yield rather than process events, so the lookup cannot be answered before the stop.
    while (!waiting)
        std::this_thread::yield();
    machine.request_stop();
    worker.join();
    // Any request left queued by the worker is handled now, and still no variable appears.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_tree.ListVariables().isEmpty());
}

TEST_F(TreeTest, FindsVariablesByAtom)
{
    // true lets the lookup create ByAtom in this otherwise empty tree.
    CVar *a = m_tree.GetVariable(m_tree.FindVariable(u"ByAtom"_qs, true));
    ASSERT_TRUE(a);
    EXPECT_EQ(m_tree.FindVariableByAtom(a->GetAtom()), a);

    const Atom other = AddAtom(u"FromAtom"_qs);
    // An atom not tied to any variable but holding a valid name creates a variable with that name
    // and atom.
    CVar *created = m_tree.FindVariableByAtom(other);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->GetName(), u"FromAtom"_qs);
    EXPECT_EQ(created->GetAtom(), other);
    DeleteAtom(other);
    EXPECT_EQ(m_tree.ListVariables(), (QStringList{u"ByAtom"_qs, u"FromAtom"_qs}));
    // Atom 0 and an atom whose text is no variable name both give nullptr and create nothing; the
    // count stays at 2.
    EXPECT_EQ(m_tree.FindVariableByAtom(0), nullptr);
    const Atom notAName = AddAtom(u"not a name"_qs);
    EXPECT_EQ(m_tree.FindVariableByAtom(notAName), nullptr);
    DeleteAtom(notAName);
    EXPECT_EQ(m_tree.ListVariables().size(), 2);
}

TEST_F(TreeTest, FindsVariablesByDdeKeys)
{
    m_tree.CreateVariable(u"A"_qs);
    CVar *b = m_tree.GetVariable(m_tree.CreateVariable(u"B"_qs));
    ASSERT_TRUE(b);
    // Only B carries DDE keys; matching ignores case in both topic and item.
    b->SetDdeKeys(DdeKey(u"Topic"_qs), DdeKey(u"B"_qs));
    EXPECT_EQ(m_tree.FindVariableByDde(DdeKey(u"TOPIC"_qs), DdeKey(u"b"_qs)), b);
    EXPECT_EQ(m_tree.FindVariableByDde(DdeKey(u"TOPIC"_qs), DdeKey(u"A"_qs)), nullptr);
    // Empty keys match no variable, not even A, which has none set.
    EXPECT_EQ(m_tree.FindVariableByDde(DdeKey(), DdeKey()), nullptr);
}

TEST_F(TreeTest, PreviewRepeatsANodeUntilItsIterationEnds)
{
    QStringList log;
    const TreeItem root = add(NODE_ROOT);
    // The Matrix repeats three times beyond its first pass, drawing its Output each time, before
    // Root moves on to the Delay.
    const TreeItem matrix = insert(root, std::make_unique<LoggingNode>(NODE_MATRIX, u"M"_qs, log, 3));
    insert(matrix, std::make_unique<LoggingNode>(NODE_OUTPUT, u"o"_qs, log));
    insert(root, std::make_unique<LoggingNode>(NODE_DELAY, u"d"_qs, log));
    NullPreviewPainter painter;
    m_tree.DrawJob(painter, nullptr);
    EXPECT_EQ(log, (QStringList{u"M"_qs, u"o"_qs, u"M"_qs, u"o"_qs, u"M"_qs, u"o"_qs, u"M"_qs, u"o"_qs, u"d"_qs}));
}

TEST_F(TreeTest, PreviewDrawsTheListOfTheSelection)
{
    QStringList log;
    const TreeItem root = add(NODE_ROOT);
    // Kept as a raw pointer so the test can flip m_descend and m_fail after the tree has taken the
    // node.
    auto *ifNode = new LoggingNode(NODE_IF, u"if"_qs, log);
    const TreeItem branch = insert(root, std::unique_ptr<CItem>(ifNode));
    const TreeItem inner = insert(branch, std::make_unique<LoggingNode>(NODE_SAY, u"in"_qs, log));
    insert(branch, std::make_unique<LoggingNode>(NODE_SAY, u"in2"_qs, log));
    insert(root, std::make_unique<LoggingNode>(NODE_SAY, u"after"_qs, log));
    const TreeItem background = add(NODE_BACKGROUND);
    insert(background, std::make_unique<LoggingNode>(NODE_SAY, u"bg"_qs, log));
    m_tree.CreateVariable(u"V"_qs);
    NullPreviewPainter painter;

    // With a child of the If selected, only the If's list is drawn, and the selected node is
    // marked.
    m_tree.SetSelectedItem(inner);
    m_tree.SetItemSelected(inner, true);
    m_tree.DrawJob(painter, nullptr);
    EXPECT_EQ(log, (QStringList{u"in*"_qs, u"in2"_qs}));

    log.clear();
    // With Root selected the whole job is drawn, the Background after Root's list, the variables
    // not at all; in stays marked since its item is still selected.
    m_tree.SetSelectedItem(root);
    m_tree.DrawJob(painter, nullptr);
    EXPECT_EQ(log, (QStringList{u"if"_qs, u"in*"_qs, u"in2"_qs, u"after"_qs, u"bg"_qs}));

    log.clear();
    ifNode->m_descend = false;
    // With no selection and the If not descending, its children are skipped and the Background is
    // not drawn.
    m_tree.SetSelectedItem(TreeItem());
    m_tree.DrawJob(painter, nullptr);
    EXPECT_EQ(log, (QStringList{u"if"_qs, u"after"_qs}));

    // A failed draw shows the error image.
    ifNode->m_fail = true;
    m_tree.DrawJob(painter, nullptr);
    EXPECT_EQ(m_tree.GetItemImage(branch), kErrorImage);
}

TEST_F(TreeTest, ForEachNodeVisitsChildrenFirstAndSurvivesDeletion)
{
    const TreeItem root = add(NODE_ROOT);
    add(NODE_IF, u"I,1"_qs);
    add(NODE_SAY, u"x"_qs);
    add(NODE_END);
    add(NODE_SAY, u"y"_qs);
    add(NODE_END);
    add(NODE_BACKGROUND);
    // ForEachNode starts at Root and carries on to the later top-level Background, visiting each
    // node after its children; the callback deletes every Say as it goes.
    QStringList visited;
    const bool any = m_tree.ForEachNode(
        [&](TreeItem item) {
            visited << m_tree.GetItemText(item);
            const bool say = m_tree.GetItemNode(item)->Type() == NODE_SAY;
            if (say)
                m_tree.DeleteEntry(item);
            return say;
        },
        root);
    // true because at least one callback returned true.
    EXPECT_TRUE(any);
    EXPECT_EQ(visited, (QStringList{u"Say x"_qs, u"If 1"_qs, u"Say y"_qs, u"Root"_qs, u"Background"_qs}));
    // Root, its list (If and the If's empty list), Background and its empty list, the top end.
    EXPECT_EQ(m_tree.CountNodes(), 1 + (1 + 1 + 1) + 1 + 1 + 1);
    // With every callback false the result is false.
    EXPECT_FALSE(m_tree.ForEachNode([](TreeItem) { return false; }, root));
}

// Records deletions and clears in the order the tree reports them.
class RecordingObserver : public TreeObserver {
public:
    void OnItemDeleted(TreeItem parent, const CItem &item) override
    {
        // Logs the parent handle's id and the deleted node's text.
        m_deleted << QString::number(parent.Id()) + u':' + item.GetText();
    }
    void OnTreeCleared() override { ++m_cleared; }
    QStringList m_deleted;
    int m_cleared = 0;
};

TEST_F(TreeTest, DeleteItemsAndClearTree)
{
    RecordingObserver observer;
    m_tree.SetObserver(&observer);
    const TreeItem root = add(NODE_ROOT, u"J"_qs);
    add(NODE_IF, u"I,1"_qs);
    add(NODE_SAY, u"x"_qs);
    add(NODE_END);
    const TreeItem after = add(NODE_SAY, u"y"_qs);
    const TreeItem ifItem = m_tree.GetChildItem(root);

    // Deleting from the If takes the If and every later sibling: the If's child is reported first,
    // under the If, then the If and Say y under Root.
    m_tree.DeleteItems(ifItem);
    EXPECT_EQ(observer.m_deleted, (QStringList{QString::number(ifItem.Id()) + u":x"_qs,
                                               QString::number(root.Id()) + u":I,1"_qs,
                                               QString::number(root.Id()) + u":y"_qs}));
    EXPECT_TRUE(m_tree.IsValid(ifItem)); // the entries stay
    // The nodes are gone: y's handle has no node even though the If's entry stays valid.
    EXPECT_EQ(m_tree.GetItemNode(after), nullptr);

    observer.m_deleted.clear();
    // Clearing reports only the top-level node, under the top-level id, and signals the clear
    // once.
    m_tree.ClearTree();
    EXPECT_EQ(observer.m_deleted, QStringList{QString::number(TreeItem::TopLevel().Id()) + u":J"_qs});
    EXPECT_EQ(observer.m_cleared, 1);
    EXPECT_EQ(m_tree.rowCount(), 0);
    EXPECT_FALSE(m_tree.IsValid(root));
    EXPECT_EQ(m_tree.CurrentContainer(), TreeItem::TopLevel());
    // Back to a single top-level end and the top-level container.
    EXPECT_EQ(m_tree.CountNodes(), 1);

    // Handles of the cleared tree never come back.
    const TreeItem fresh = add(NODE_ROOT);
    EXPECT_NE(fresh, root);
    EXPECT_FALSE(m_tree.IsValid(ifItem));
    // Detaches the observer before it goes out of scope.
    m_tree.SetObserver(nullptr);
}

TEST_F(TreeTest, ListLabelsWalksOutToTheRootsChildren)
{
    add(NODE_ROOT);
    // With only Root there is no label to list.
    EXPECT_TRUE(m_tree.ListLabels(TreeItem::TopLevel()).isEmpty());
    add(NODE_LABEL, u"TOP"_qs);
    add(NODE_MATRIX);
    add(NODE_LABEL, u"INMATRIX"_qs);
    add(NODE_IF, u"I,1"_qs);
    add(NODE_LABEL, u"INIF"_qs);
    const TreeItem goTo = add(NODE_GOTO, u"INIF"_qs);
    add(NODE_END);
    add(NODE_END);
    add(NODE_IF, u"I,2"_qs);
    add(NODE_LABEL, u"OTHERIF"_qs);
    add(NODE_END);
    add(NODE_END);
    add(NODE_BACKGROUND);
    add(NODE_LABEL, u"BG"_qs);
    const TreeItem bgGoto = add(NODE_GOTO, u"BG"_qs);

    // From a Goto in an If inside a Matrix the labels come from each enclosing list outward to
    // Root's children, innermost first; OTHERIF in a sibling If is left out.
    EXPECT_EQ(m_tree.ListLabels(goTo), (QStringList{u"INIF"_qs, u"INMATRIX"_qs, u"TOP"_qs}));
    // A Goto in the Background sees only its own list's labels, none from under Root.
    EXPECT_EQ(m_tree.ListLabels(bgGoto), QStringList{u"BG"_qs});
}

TEST_F(TreeTest, ListLabelsNeedsARoot)
{
    CKavelTree tree;
    // A label at the top level with no Root above it.
    tree.InsertNode(TreeItem::TopLevel(), TreeItem::Last(), CreateNode(NODE_LABEL, u"L"_qs));
    // Without Root the walk lists nothing.
    EXPECT_TRUE(tree.ListLabels(tree.GetChildItem(TreeItem::TopLevel())).isEmpty());
}

TEST_F(TreeTest, SelectRootAndNodeTexts)
{
    const TreeItem root = add(NODE_ROOT);
    const TreeItem say = add(NODE_SAY, u"a"_qs);
    // Moves the current container away so SelectRoot has to set it back.
    m_tree.SetCurrentContainer(TreeItem::TopLevel());
    QModelIndex announced;
    // Keeps the index that rootSelected announces.
    QObject::connect(&m_tree, &CKavelTree::rootSelected, [&](const QModelIndex &index) { announced = index; });
    m_tree.SelectRoot();
    EXPECT_EQ(m_tree.CurrentContainer(), root);
    EXPECT_EQ(m_tree.SelectedItem(), root);
    EXPECT_TRUE(m_tree.IsItemSelected(root));
    EXPECT_EQ(m_tree.ItemOf(announced), root);
    // The announced index carries the selection mark under SelectedMarkRole.
    EXPECT_EQ(m_tree.data(announced, CKavelTree::SelectedMarkRole).toBool(), true);
    EXPECT_EQ(m_tree.data(m_tree.IndexOf(say)).toString(), u"Say a"_qs);
    // TypeRole gives the node's type code.
    EXPECT_EQ(m_tree.data(m_tree.IndexOf(say), CKavelTree::TypeRole).toInt(), NODE_SAY);

    // Any valid handle accepts the text; the unknown handle 999 is refused.
    EXPECT_TRUE(m_tree.SetNodeDataText(say, u"ignored"_qs));
    EXPECT_FALSE(m_tree.SetNodeDataText(TreeItem(999), u"x"_qs));
}

TEST_F(TreeTest, FolderImagesFollowTheExpandedFlag)
{
    const TreeItem background = add(NODE_BACKGROUND);
    // A collapsed folder shows image 0 and an expanded one image 1.
    EXPECT_EQ(m_tree.GetItemImage(background), 0);
    m_tree.SetExpanded(background, true);
    EXPECT_EQ(m_tree.GetItemImage(background), 1);
    // An error does not change a folder's image; collapsing still gives 0.
    m_tree.GetItemNode(background)->SetError(true);
    m_tree.SetExpanded(background, false);
    EXPECT_EQ(m_tree.GetItemImage(background), 0);
}

} // namespace
