/*
 * Checks CPromptSheet, which collects the nodes that ask for a value into pages of CPrompt rows,
 * shows them through a function the caller gives and hands the typed values back to each node.
 * AskingNode plays such a node: its label is its text, the value it offers is that text with "?"
 * added, and every value stored into it is appended to m_stored. The last test runs the same path
 * over the variables of a CKavelTree with PromptWithSheet and PromptForJob.
 */
#include "model/item.h"
#include "model/kavel_tree.h"
#include "model/node_types.h"
#include "model/prompt_sheet.h"
#include "model/variables.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace model;

// A node that asks for a value, or not, and keeps what the sheet hands back.
class AskingNode : public CItem {
public:
    AskingNode(QString label, bool asks) : CItem(NODE_GET_VAR, label), m_asks(asks) {}
    // The return value tells whether the node asks; label and value are filled either way.
    bool GetPrompt(QString &label, QString &value) const override
    {
        label = GetText();
        value = GetText() + u'?';
        return m_asks;
    }
    void SetDataText(const QString &text) override { m_stored << text; }

    bool m_asks;
    QStringList m_stored;
};

std::vector<std::unique_ptr<AskingNode>> makeNodes(int count)
{
    std::vector<std::unique_ptr<AskingNode>> nodes;
    for (int i = 0; i < count; ++i)
        nodes.push_back(std::make_unique<AskingNode>(u"N"_qs + QString::number(i), true));
    return nodes;
}

TEST(PromptSheet, PromptsFillTenRowsPerPage)
{
    auto nodes = makeNodes(11);
    CPromptSheet sheet;
    for (auto &node : nodes)
        EXPECT_TRUE(sheet.AddPrompt(node.get()));
    // Eleven prompts fill the ten rows of the first page and put the eleventh on row 0 of a second
    // page.
    ASSERT_EQ(sheet.PageCount(), 2);
    EXPECT_EQ(sheet.Page(0).m_nRows, 10);
    EXPECT_EQ(sheet.Page(1).m_nRows, 1);
    EXPECT_EQ(sheet.Page(0).m_strLabel[9], u"N9"_qs);
    EXPECT_EQ(sheet.Page(0).m_strValue[9], u"N9?"_qs);
    EXPECT_EQ(sheet.Page(1).m_strLabel[0], u"N10"_qs);
    EXPECT_EQ(sheet.Page(1).m_pItem[0], nodes[10].get());
}

TEST(PromptSheet, RefusesNodesWithoutPromptAndBeyondTheLastPage)
{
    CPromptSheet sheet;
    AskingNode silent(u"S"_qs, false);
    // A node whose GetPrompt returns false takes no row, and the count stays at zero.
    EXPECT_FALSE(sheet.AddPrompt(&silent));
    EXPECT_EQ(sheet.m_nPrompts, 0);

    auto nodes = makeNodes(CPromptSheet::kMaxPrompts + 1);
    for (int i = 0; i < CPromptSheet::kMaxPrompts; ++i)
        EXPECT_TRUE(sheet.AddPrompt(nodes[std::size_t(i)].get())) << i;
    // Once kMaxPrompts rows are taken every page is full, and one more prompt is refused.
    EXPECT_FALSE(sheet.AddPrompt(nodes.back().get()));
    EXPECT_EQ(sheet.PageCount(), CPromptSheet::kPages);
    EXPECT_EQ(sheet.Page(CPromptSheet::kPages - 1).m_nRows, CPrompt::kRows);

    // The node that found no room gets nothing when the pages store their values.
    for (int page = 0; page < sheet.PageCount(); ++page)
        sheet.Page(page).StoreValues();
    EXPECT_EQ(nodes.front()->m_stored, QStringList{u"N0?"_qs});
    EXPECT_TRUE(nodes.back()->m_stored.isEmpty());
}

TEST(PromptSheet, ShowsOnlyWhenSomethingIsAsked)
{
    int shown = 0;
    // answer(ok) builds a show function that counts its calls and returns ok, so the test sees
    // both whether the sheet was shown and what DoPrompt passes on.
    const auto answer = [&shown](bool ok) {
        return [&shown, ok](CPromptSheet &) {
            ++shown;
            return ok;
        };
    };
    CPromptSheet empty;
    // A sheet with nothing to ask is not shown, and DoPrompt reports success.
    EXPECT_TRUE(empty.DoPrompt(answer(false)));
    EXPECT_EQ(shown, 0);

    AskingNode node(u"A"_qs, true);
    for (const bool ok : {true, false}) {
        CPromptSheet sheet;
        sheet.AddPrompt(&node);
        // With a prompt added, DoPrompt returns exactly what the show function answers.
        EXPECT_EQ(sheet.DoPrompt(answer(ok)), ok);
    }
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(node.m_stored.isEmpty()); // only the shown pages store
}

TEST(PromptSheet, AnswersReachTheVariablesOfTheTree)
{
    CKavelTree tree;
    const TreeItem a = tree.CreateVariable(u"A"_qs);
    const TreeItem b = tree.CreateVariable(u"B"_qs);
    auto value = [&tree](TreeItem item) { return static_cast<CVar *>(tree.GetItemNode(item))->GetValue(); };

    QStringList labels;
    EXPECT_TRUE(PromptWithSheet(tree, NODE_VAR_ROOT, [&](CPromptSheet &sheet) {
        CPrompt &page = sheet.Page(0);
        // Only the first m_nRows labels are copied, in tree order: A, then B.
        labels = QStringList(page.m_strLabel.begin(), page.m_strLabel.begin() + page.m_nRows);
        page.m_strValue[0] = u"first answer"_qs;
        page.m_strValue[1] = u"2"_qs;
        // Values reach the variables only through StoreValues, which this show function calls
        // itself.
        page.StoreValues();
        return true;
    }));
    EXPECT_EQ(labels, (QStringList{u"A"_qs, u"B"_qs}));
    EXPECT_EQ(value(a), u"first answer"_qs);
    EXPECT_EQ(value(b), u"2"_qs);

    // Without a sheet to show, a list that asks something cannot go on; one that asks
    // nothing can.
    EXPECT_FALSE(PromptForJob(tree, NODE_VAR_ROOT));
    EXPECT_TRUE(PromptForJob(tree, NODE_ROOT));
    // The refused prompt changes no variable, so A keeps the answer stored above.
    EXPECT_EQ(value(a), u"first answer"_qs);
}

} // namespace
