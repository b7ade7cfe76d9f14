/*
 * Tests how a variable's definition is pushed to the current machine, and how a variable prompt is
 * shown, answered and cancelled. Each test lends fakes as platform services for its own scope: a
 * VariableServicesRecorder writes each link, display, machine and abort call as a text line, which
 * take() returns and clears. FakePrompter and FakePromptSheet record what they were asked to show.
 * Most tests check the path with no service lent before lending one.
 */
#include "model/kavel_tree.h"
#include "model/node_types.h"
#include "model/prompt_sheet.h"
#include "model/push_variable.h"
#include "model/variable_prompt.h"
#include "model/variables.h"
#include "platform/service.h"
#include "tests/model/variable_services_recorder.h"
#include "tests/support/recording_dialogs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace model;
using testing_support::RecordingDialogs;
using testing_support::VariableServicesRecorder;

TEST(PushVariable, SendsTheDefinitionOnlyToAStandaloneMachine)
{
    CKavelTree tree;
    const TreeItem item = tree.CreateVariable(u"SPEED"_qs);
    CVar &variable = *tree.GetVariable(item);
    variable.SetValue(u"12"_qs, true, true);

    PushVariable(variable); // no machine: nothing happens
    VariableServicesRecorder recorder;
    // A machine that is not standalone gets nothing, so take() returns an empty list.
    recorder.m_standalone = false;
    PushVariable(variable);
    EXPECT_EQ(recorder.take(), QStringList());

    recorder.m_standalone = true;
    PushVariable(variable);
    // The line reads kind 33, the definition "SPEED,12,," (10 characters), a length of 10 + 1 =
    // 11, the item id, flag 1 and an empty name in brackets. The push's 100 ms pause is recorded,
    // not slept.
    EXPECT_EQ(recorder.take(),
              (QStringList{u"addNode 33 SPEED,12,, 11 "_qs + QString::number(item.Id()) + u" 1 []"_qs, u"pause 100"_qs}));
}

// Keeps the text it was shown and the answer callback so the test can answer later; m_create
// decides whether the prompt window counts as made.
class FakePrompter : public VariablePrompter {
public:
    bool showVariablePrompt(CVar &variable, const QString &label, const QString &value,
                            VariablePromptAnswer answered) override
    {
        m_shown = variable.GetName() + u'|' + label + u'|' + value;
        m_answered = std::move(answered);
        return m_create;
    }
    bool m_create = true;
    QString m_shown;
    VariablePromptAnswer m_answered;
};

TEST(VariablePrompt, ShowsTheLabelAndTheCurrentValue)
{
    RecordingDialogs messages;
    // The value field holds the quoted "a,b" and the mode is N; the error flag set next lets the
    // test see when a shown prompt clears it.
    CVar variable{u"V,\"a,b\",N,"_qs};
    variable.SetError(true);
    const QString text = u"@V,P,Enter the count"_qs;

    EXPECT_FALSE(CVar::ShowPrompt(&variable, text)); // no prompt window can be made
    EXPECT_EQ(messages.messages(), QStringList{u"Error creating Dialog"_qs});

    FakePrompter prompter;
    // The prompter stays the VariablePrompter service only while this registration lives.
    platform::ServiceRegistration installed = platform::Service<model::VariablePrompter>::Lend(prompter);
    prompter.m_create = false;
    messages.clear();
    EXPECT_FALSE(CVar::ShowPrompt(&variable, text));
    EXPECT_EQ(messages.messages(), QStringList{u"Error creating Dialog"_qs});
    // A prompt that could not be made leaves the error flag set.
    EXPECT_TRUE(variable.HasError());

    prompter.m_create = true;
    messages.clear();
    std::vector<bool> answers;
    EXPECT_TRUE(CVar::ShowPrompt(&variable, text, [&answers](bool accepted) { answers.push_back(accepted); }));
    // The label is the third field of the '@V,P,...' text; the value is shown as stored, quotes
    // included.
    EXPECT_EQ(prompter.m_shown, u"V|Enter the count|\"a,b\""_qs);
    ASSERT_TRUE(prompter.m_answered); // the prompt passes its answer to whoever waits
    // Answering through the kept callback reaches the waiter given to ShowPrompt.
    prompter.m_answered(true);
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_FALSE(variable.HasError());
    // A null variable returns false and shows no message.
    EXPECT_FALSE(CVar::ShowPrompt(nullptr, text));
    EXPECT_EQ(messages.messages(), QStringList());
}

TEST(VariablePrompt, OkSetsAndPushesCancelAborts)
{
    CKavelTree tree;
    const TreeItem item = tree.CreateVariable(u"V"_qs);
    CVar &variable = *tree.GetVariable(item);
    VariableServicesRecorder recorder;

    // The comma makes the stored value quoted. The definition "V,\"x,y\",," has 9 characters, so
    // the pushed length is 10.
    AcceptVariablePrompt(item, u"x,y"_qs);
    EXPECT_EQ(variable.GetValue(), u"\"x,y\""_qs);
    EXPECT_EQ(recorder.take(), (QStringList{u"addNode 33 V,\"x,y\",, 10 "_qs + QString::number(item.Id()) + u" 1 []"_qs,
                                            u"pause 100"_qs}));

    CancelVariablePrompt();
    EXPECT_EQ(recorder.take(), QStringList{u"abort"_qs});

    // A variable deleted while its prompt was open is left alone.
    tree.DeleteEntry(item);
    // Deleting the variable from the tree disconnects its link.
    EXPECT_EQ(recorder.take(), QStringList{u"disconnect V"_qs});
    // The item no longer names a variable, so accepting records nothing and does not create it
    // again.
    AcceptVariablePrompt(item, u"z"_qs);
    EXPECT_EQ(recorder.take(), QStringList());
    EXPECT_EQ(tree.ListVariables(), QStringList());
}

// Records the tree and node type that Edit asks it to prompt over, and reports success.
class FakePromptSheet : public PromptSheet {
public:
    bool PromptForJob(CKavelTree &tree, int type) override
    {
        m_tree = &tree;
        m_type = type;
        return true;
    }
    CKavelTree *m_tree = nullptr;
    int m_type = 0;
};

TEST(VariableRoot, EditRunsThePromptSheetOverTheVariables)
{
    CKavelTree tree;
    tree.CreateVariable(u"V"_qs);
    CItem *root = tree.GetItemNode(tree.FindTopLevelItem(NODE_VAR_ROOT));
    ASSERT_TRUE(root);
    EXPECT_FALSE(root->Edit(&tree)); // nothing to prompt without a sheet

    FakePromptSheet sheet;
    platform::ServiceRegistration installed = platform::Service<model::PromptSheet>::Lend(sheet);
    // Edit still returns false even though the sheet reports true; the sheet got this tree and the
    // NODE_VAR_ROOT type.
    EXPECT_FALSE(root->Edit(&tree));
    EXPECT_EQ(sheet.m_tree, &tree);
    EXPECT_EQ(sheet.m_type, NODE_VAR_ROOT);
}

} // namespace
