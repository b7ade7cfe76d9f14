/*
 * Tests the job download. RunJob sends a tree's records to a DownloadMachine; here a
 * RecordingMachine stores each record and can refuse a chosen one. FakeSheet is lent as the
 * PromptSheet service, and RecordingFonts as the FontDownloader service. Each test builds a tree
 * with AddRecords, runs the download, then compares the kinds, lengths, items and names sent, the
 * prompts asked and the fonts requested. The sheet stays lent for the fixture's lifetime through
 * m_installedSheet, which a test can Reset to run without one.
 */
#include "model/item.h"
#include "model/job_download.h"
#include "model/kavel_tree.h"
#include "model/node_types.h"
#include "model/prompt_sheet.h"
#include "platform/service.h"

#include "tests/model/job_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace model;
using testing_support::AddRecords;

// One AddNode call as the machine received it; for end records the item is null and the length 0,
// as RootAloneSendsRootAndTwoEnds checks.
struct Record {
    unsigned kind;
    QString text;
    unsigned length;
    TreeItem item;
    QString name;
};

// Takes records until the one numbered `m_refuseAt` (1-based; 0 takes all).
class RecordingMachine : public DownloadMachine {
public:
    // Every call is stored before the answer is chosen, so a refused record is still counted;
    // RefusalAtRecordKStopsThere relies on the count equalling k.
    bool AddNode(unsigned kind, const QString &text, unsigned length, TreeItem item, int reserved,
                 const QString &name) override
    {
        EXPECT_EQ(reserved, 0);
        m_records.push_back({kind, text, length, item, name});
        // With m_refuseAt 3, sizes 1 and 2 answer true and size 3 answers false.
        return m_refuseAt == 0 || m_records.size() < m_refuseAt;
    }
    // Set in the standalone test, where the run also asks for fonts and ends with
    // DOWNLOAD_JOB_END.
    bool IsStandalone() const override { return m_standalone; }

    std::vector<unsigned> kinds() const
    {
        std::vector<unsigned> kinds;
        for (const Record &r : m_records)
            kinds.push_back(r.kind);
        return kinds;
    }

    std::vector<Record> m_records;
    std::size_t m_refuseAt = 0;
    bool m_standalone = false;
};

class RecordingFonts : public FontDownloader {
public:
    bool DownloadFont(DownloadMachine &, const QString &parameters, int type) override
    {
        m_calls << QString::number(type) + u':' + parameters;
        // The count is taken after appending, so m_refuseAt counts calls from 1; the default -1
        // never matches, so every call succeeds.
        return m_calls.size() != m_refuseAt;
    }
    QStringList m_calls;
    qsizetype m_refuseAt = -1;
};

class FakeSheet : public PromptSheet {
public:
    bool PromptForJob(CKavelTree &tree, int type) override
    {
        m_types.push_back(type);
        // Notes the text of each node CollectPrompts reports under the top-level item of the
        // requested type; m_answer then decides whether the download goes on.
        CollectPrompts(tree, tree.FindTopLevelItem(type), [this](CItem &item) { m_asked << item.GetText(); });
        return m_answer;
    }
    std::vector<int> m_types;
    QStringList m_asked;
    bool m_answer = true;
};

// A job node that asks for a value on the prompt sheet.
class PromptingNode : public CSeq {
public:
    // Typed NODE_GET_VAR; GetPrompt returns true with its text as label and an empty value, so the
    // node counts as one that prompts.
    explicit PromptingNode(QString text) : CSeq(std::move(text)) { SetType(NODE_GET_VAR); }
    bool GetPrompt(QString &label, QString &value) const override
    {
        label = GetText();
        value.clear();
        return true;
    }
};

class DownloadTest : public ::testing::Test {
protected:
    void buildJob()
    {
        // No variables root record is given, yet the variables still download inside a block of
        // their own: eleven records in all, as JobAndVariablesInTreeOrder expects.
        AddRecords(m_tree, {{NODE_ROOT, u"Root,S,,0,0.00"_qs},
                            {NODE_MARK_TEXT, u"F,ABC"_qs},
                            {NODE_MATRIX, u"2"_qs},
                            {NODE_OUTPUT, u"0x101"_qs},
                            {NODE_END, {}},
                            {NODE_END, {}},
                            {NODE_VAR, u"a,1,N,"_qs},
                            {NODE_VAR, u"b,2,N,"_qs}});
    }

    CKavelTree m_tree;
    RecordingMachine m_machine;
    FakeSheet m_sheet;
    // Declared after m_sheet, so the sheet exists before it is lent; the registration lasts until
    // Reset or the fixture's end.
    platform::ServiceRegistration m_installedSheet = platform::Service<model::PromptSheet>::Lend(m_sheet);
};

TEST_F(DownloadTest, RootAloneSendsRootAndTwoEnds)
{
    AddRecords(m_tree, {{NODE_ROOT, u"Root,S,,0,0.00"_qs}});
    EXPECT_TRUE(RunJob(m_tree, m_machine));
    EXPECT_EQ(m_machine.kinds(), (std::vector<unsigned>{1, 0, 0}));
    // 15 is the 14 characters of "Root,S,,0,0.00" plus one, the length rule checked in
    // JobAndVariablesInTreeOrder.
    EXPECT_EQ(m_machine.m_records[0].length, 15u);
    EXPECT_EQ(m_machine.m_records[0].item, m_tree.FindTopLevelItem(NODE_ROOT));
    EXPECT_EQ(m_machine.m_records[0].name, u"Root"_qs);
    EXPECT_EQ(m_machine.m_records[1].length, 0u);
    EXPECT_TRUE(m_machine.m_records[1].item.IsNull());
    EXPECT_EQ(m_sheet.m_types, std::vector<int>{NODE_ROOT});
}

TEST_F(DownloadTest, JobAndVariablesInTreeOrder)
{
    buildJob();
    EXPECT_TRUE(RunJob(m_tree, m_machine));
    EXPECT_EQ(m_machine.kinds(), (std::vector<unsigned>{1, 2, 11, 6, 0, 0, 32, 33, 33, 0, 0}));
    for (const Record &r : m_machine.m_records)
        EXPECT_EQ(r.length, r.kind == NODE_END ? 0u : unsigned(r.text.size()) + 1) << r.kind;
    // DownloadTree from the root item returns 11, the same count of records the whole run sent.
    EXPECT_EQ(DownloadTree(m_tree, m_machine, m_tree.FindTopLevelItem(NODE_ROOT)), 11u);
}

TEST_F(DownloadTest, TreeWithoutRootGetsOne)
{
    // An empty tree still gets a root record, sent with its text size plus one as length.
    EXPECT_TRUE(RunJob(m_tree, m_machine));
    EXPECT_EQ(m_machine.kinds(), (std::vector<unsigned>{1, 0, 0}));
    EXPECT_EQ(m_machine.m_records[0].length, unsigned(m_machine.m_records[0].text.size()) + 1);
}

TEST_F(DownloadTest, RefusalAtRecordKStopsThere)
{
    buildJob();
    // k runs over all 11 records of the job; a fresh machine refusing record k makes RunJob fail
    // with exactly k records sent.
    for (std::size_t k = 1; k <= 11; ++k) {
        RecordingMachine machine;
        machine.m_refuseAt = k;
        EXPECT_FALSE(RunJob(m_tree, machine)) << k;
        EXPECT_EQ(machine.m_records.size(), k);
    }
}

TEST_F(DownloadTest, CancelOnThePromptSheetSendsNothing)
{
    buildJob();
    // A cancelled sheet fails the run before any record is sent.
    m_sheet.m_answer = false;
    EXPECT_FALSE(RunJob(m_tree, m_machine));
    EXPECT_TRUE(m_machine.m_records.empty());
}

TEST_F(DownloadTest, PromptsCoverTheJobButNotBackgroundOrVariables)
{
    buildJob();
    // Adds a background block, then puts a prompting node inside the Matrix, the root's second
    // child; the asked texts cover the job's nodes but neither the background nor the variables.
    AddRecords(m_tree, {{NODE_BACKGROUND, u"Bg"_qs}, {NODE_DELAY, u"1"_qs}, {NODE_END, {}}});
    const TreeItem matrix = m_tree.GetNextSiblingItem(m_tree.GetChildItem(m_tree.FindTopLevelItem(NODE_ROOT)));
    m_tree.InsertNode(matrix, TreeItem::Last(), std::make_unique<PromptingNode>(u"ask"_qs));
    EXPECT_TRUE(RunJob(m_tree, m_machine));
    EXPECT_EQ(m_sheet.m_asked, (QStringList{u"Root,S,,0,0.00"_qs, u"F,ABC"_qs, u"2"_qs, u"0x101"_qs, u"ask"_qs}));

    // From the variables root the walk covers the variables.
    EXPECT_EQ(CollectPrompts(m_tree, m_tree.FindTopLevelItem(NODE_VAR_ROOT), [](CItem &) {}), 4);
}

TEST_F(DownloadTest, WithoutASheetOnlyJobsWithoutPromptsRun)
{
    buildJob();
    // After Reset no sheet is lent; the job still runs until a prompting node is added under the
    // root, and then nothing is sent.
    m_installedSheet.Reset();
    EXPECT_TRUE(RunJob(m_tree, m_machine)); // the variables prompt, but they are not asked
    m_tree.InsertNode(m_tree.FindTopLevelItem(NODE_ROOT), TreeItem::Last(),
                      std::make_unique<PromptingNode>(u"ask"_qs));
    RecordingMachine machine;
    EXPECT_FALSE(RunJob(m_tree, machine));
    EXPECT_TRUE(machine.m_records.empty());
}

TEST_F(DownloadTest, StandaloneControllerGetsFontsAndTheJobEnd)
{
    AddRecords(m_tree, {{NODE_ROOT, u"Root,S,,0,0.00"_qs}, {NODE_MARK_TEXT, u"F,ABC"_qs}});
    RecordingFonts fonts;
    platform::ServiceRegistration installed = platform::Service<model::FontDownloader>::Lend(fonts);
    // On a standalone machine each record also goes through DownloadFont as "kind:text", and a
    // zero-length DOWNLOAD_JOB_END follows the two ends.
    m_machine.m_standalone = true;
    EXPECT_TRUE(RunJob(m_tree, m_machine));
    EXPECT_EQ(m_machine.kinds(), (std::vector<unsigned>{1, 2, 0, 0, DOWNLOAD_JOB_END}));
    EXPECT_EQ(m_machine.m_records.back().length, 0u);
    EXPECT_EQ(fonts.m_calls, (QStringList{u"1:Root,S,,0,0.00"_qs, u"2:F,ABC"_qs}));

    // A refused font ends the download there.
    RecordingMachine machine;
    machine.m_standalone = true;
    fonts.m_calls.clear();
    // Refusing the second font call fails the run, with only the first two records sent.
    fonts.m_refuseAt = 2;
    EXPECT_FALSE(RunJob(m_tree, machine));
    EXPECT_EQ(machine.kinds(), (std::vector<unsigned>{1, 2}));

    // Without a font download nothing can go to a standalone controller.
    installed.Reset();
    RecordingMachine third;
    third.m_standalone = true;
    EXPECT_FALSE(RunJob(m_tree, third));
    EXPECT_EQ(third.m_records.size(), 1u);
}

} // namespace
