// The preview walks the flow nodes as a run takes them: of an If chain only the branch whose
// condition holds, and a Matrix's children once per cell at that cell's offset.
#include "model/current_machine.h"
#include "model/item_offset.h"
#include "model/kavel_doc.h"
#include "model/kavel_tree.h"
#include "model/node_kinds.h"
#include "model/preview_painter.h"
#include "platform/service.h"
#include "tests/model/fixed_one.h"
#include "tests/support/recording_dialogs.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace model;
using testing_support::kFixedOne;

// A job node that notes, for each time it is drawn, its name and the item offset in force.
class OffsetRecorder : public CSeq {
public:
    OffsetRecorder(QString name, std::vector<std::pair<QString, ItemOffset>> &log)
        : CSeq(name), m_name(std::move(name)), m_log(log)
    {
        SetType(NODE_SAY);
    }
    bool Draw(PreviewPainter &, CKavelDoc *, bool) override
    {
        m_log.emplace_back(m_name, CurrentItemOffset());
        return true;
    }

private:
    QString m_name;
    std::vector<std::pair<QString, ItemOffset>> &m_log;
};

// The frame's current machine as '%head' reads it.
class HeadTwo : public CurrentMachine, public MachineIdentity {
public:
    bool IsStandalone() override { return false; }
    int AddNode(unsigned, const QString &, unsigned, TreeItem, int, const QString &) override { return 0; }
    const MachineIdentity *Identity() override { return this; }
    int MachineIndex() const override { return 2; }
    QString MachineName() const override { return u"USB2"_qs; }
};

class FlowPreviewTest : public ::testing::Test {
protected:
    FlowPreviewTest() { m_root = tree().AddNode(TreeItem(), NODE_ROOT, u"Root,S,,0,0.00"_qs); }
    ~FlowPreviewTest() override { SetItemOffset({}); }

    CKavelTree &tree() { return *m_doc.GetTreeView(); }
    TreeItem node(TreeItem parent, int type, const QString &text)
    {
        return tree().InsertNode(parent, TreeItem::Last(), CreateNode(type, text));
    }
    void recorder(TreeItem parent, const QString &name)
    {
        tree().InsertNode(parent, TreeItem::Last(), std::make_unique<OffsetRecorder>(name, m_log));
    }
    // The names drawn by one walk of the preview.
    QStringList walk()
    {
        m_log.clear();
        NullPreviewPainter painter;
        tree().DrawJob(painter, &m_doc);
        QStringList names;
        for (const auto &[name, offset] : m_log)
            names << name;
        return names;
    }

    testing_support::RecordingDialogs m_dialogs;
    CKavelDoc m_doc;
    TreeItem m_root;
    std::vector<std::pair<QString, ItemOffset>> m_log;
};

TEST_F(FlowPreviewTest, AMatrixDrawsItsChildrenAtEveryCellColumnsFirst)
{
    constexpr Fixed16 kHalf = kFixedOne / 2;
    const struct {
        const char16_t *matrix;
        std::vector<std::pair<Fixed16, Fixed16>> cells; // the X and Y offsets
    } cases[] = {
        {u"3,2,5.0,4.0,0",
         {{0, 0}, {5 * kFixedOne, 0}, {10 * kFixedOne, 0},
          {0, 4 * kFixedOne}, {5 * kFixedOne, 4 * kFixedOne}, {10 * kFixedOne, 4 * kFixedOne}}},
        {u"3,2,5.0,4.0,2", {{0, 0}, {5 * kFixedOne, 0}}},
        // More passes than cells: the rows wrap to the first cell again.
        {u"2,1,1.0,1.0,3", {{0, 0}, {kFixedOne, 0}, {0, 0}}},
        // Every field is an expression.
        {u"2*2,1,0.5,1,0", {{0, 0}, {kHalf, 0}, {kFixedOne, 0}, {kFixedOne + kHalf, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.matrix).toStdString());
        tree().DeleteEntry(tree().GetChildItem(m_root));
        const TreeItem matrix = node(m_root, NODE_MATRIX, QString::fromUtf16(c.matrix));
        recorder(matrix, u"in"_qs);
        std::vector<std::pair<QString, ItemOffset>> expected;
        for (const auto &[x, y] : c.cells)
            expected.emplace_back(u"in"_qs, ItemOffset{x, y, 0, 0});
        for (int pass = 0; pass < 2; ++pass) { // a second walk starts from the first cell again
            walk();
            EXPECT_EQ(m_log, expected);
            EXPECT_EQ(CurrentItemOffset(), ItemOffset{});
        }
    }
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

TEST_F(FlowPreviewTest, AMatrixThatCannotBeEvaluatedIsReportedOnceAndDrawsItsChildrenInPlace)
{
    const TreeItem matrix = node(m_root, NODE_MATRIX, u"3,(2,1.0,1.0,0"_qs);
    recorder(matrix, u"in"_qs);
    recorder(m_root, u"after"_qs);
    EXPECT_EQ(walk(), (QStringList{u"in"_qs, u"after"_qs}));
    EXPECT_EQ(m_log.front().second, ItemOffset{});
    EXPECT_EQ(tree().GetItemImage(matrix), kErrorImage);
    EXPECT_EQ(m_doc.TakePreviewProblems().size(), 1u);
    EXPECT_EQ(walk(), (QStringList{u"in"_qs, u"after"_qs}));
    EXPECT_TRUE(m_doc.TakePreviewProblems().empty());
    // The preview shows nothing itself.
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

TEST_F(FlowPreviewTest, NoDocumentHoldsThePreviewUp)
{
    // One Matrix shows at most its repeat limit.
    const TreeItem wide = node(m_root, NODE_MATRIX, u"1000,1000,0.01,0.01,0"_qs);
    recorder(wide, u"cell"_qs);
    EXPECT_EQ(walk().size(), CMatrix::kPreviewRepeatLimit);
    tree().DeleteEntry(wide);

    // Matrices inside matrices (4^40 passes): one walk draws at most its limit of nodes (the
    // Matrix nodes' passes among them), ends every repeat under way and draws nothing after;
    // the next walk draws the same again.
    TreeItem parent = m_root;
    for (int level = 0; level < 40; ++level)
        parent = node(parent, NODE_MATRIX, u"2,2,1.0,1.0,0"_qs);
    recorder(parent, u"deep"_qs);
    recorder(m_root, u"after"_qs);
    const QStringList first = walk();
    EXPECT_LT(first.size(), CKavelTree::kPreviewDrawLimit);
    EXPECT_GT(first.size(), CKavelTree::kPreviewDrawLimit / 3);
    EXPECT_FALSE(first.contains(u"after"_qs));
    EXPECT_EQ(CurrentItemOffset(), ItemOffset{});
    EXPECT_EQ(walk(), first);
}

TEST_F(FlowPreviewTest, OnlyTheBranchARunWouldTakeIsShown)
{
    m_doc.SetInputs(0x1);
    const struct {
        const char16_t *text;
        const char16_t *child;
    } nodes[] = {
        {u"X,1", u"taken if"},            {u"I,,E", u"else after a taken if"},
        {u"X,2-2", u"passed if"},         {u"X,1,F", u"taken else if"},
        {u"X,1,F", u"second else if"},    {u"I,,E", u"else after a taken else if"},
        {u"A,Ready?", u"asked"},          {u"I,0x102,F", u"input 1"},
        {u"I,0x101,F", u"input 0"},       {u"X,0", u"passed once more"},
        {u"I,,E", u"else after passed ifs"}, {u"I,,E", u"second else"},
        {u"X,%head=2", u"head 2"},        {u"X,%head==\"USB2\"", u"head USB2"},
    };
    for (const auto &n : nodes)
        recorder(node(m_root, NODE_IF, QString::fromUtf16(n.text)), QString::fromUtf16(n.child));
    EXPECT_EQ(walk(), (QStringList{u"taken if"_qs, u"taken else if"_qs, u"input 0"_qs, u"else after passed ifs"_qs}));

    HeadTwo head;
    const platform::ServiceRegistration current = platform::Service<CurrentMachine>::Lend(head);
    EXPECT_EQ(walk().mid(4), (QStringList{u"head 2"_qs, u"head USB2"_qs}));
    EXPECT_TRUE(m_doc.TakePreviewProblems().empty());
}

TEST_F(FlowPreviewTest, AnIfThatCannotBeEvaluatedIsReportedOncePerText)
{
    const TreeItem branch = node(m_root, NODE_IF, u"X,1+(2"_qs);
    recorder(branch, u"in"_qs);
    walk();
    walk();
    EXPECT_EQ(m_doc.TakePreviewProblems().size(), 1u);
    // The node is not marked: its condition's problem is the preview's to show.
    EXPECT_NE(tree().GetItemImage(branch), kErrorImage);
    tree().GetItemNode(branch)->SetText(u"X,2*(1"_qs);
    walk();
    walk();
    EXPECT_EQ(m_doc.TakePreviewProblems().size(), 1u);
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

} // namespace
