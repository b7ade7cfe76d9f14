/*
 * Tests the variable dialogs: the variable editor, the variable picker, the variable line edit
 * with its context menu, and the non-modal prompt shown while a job waits. A global gtest
 * environment loads the English language table before the first test and unloads it after the
 * last, so texts compare against English. One test loads the German table only while dialogs are
 * built, to show each dialog keeps the texts it was built with. The prompt tests lend a prompter
 * that parents the dialog to a plain QWidget used as the main window. They record the services the
 * prompt calls and check the value, the callback answers and that the dialog deletes itself after
 * closing.
 */
#include "model/kavel_tree.h"
#include "model/language.h"
#include "model/ui/variable_dialog.h"
#include "model/ui/variable_edit.h"
#include "model/ui/variable_prompt_dialog.h"
#include "model/ui/variable_select_dialog.h"
#include "model/variables.h"
#include "platform/service.h"
#include "tests/model/variable_services_recorder.h"
#include "tests/support/dialog_controls.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/scoped_language.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

namespace {

using testing_support::WithId;
using namespace model::ui;

// The dialogs relabel themselves from the table; the tests see the English texts, and the
// table is put back after the last test.
class EnglishTexts : public ::testing::Environment {
public:
    // An ASSERT failing here stops the environment's setup when the English table cannot be
    // loaded.
    void SetUp() override
    {
        m_language.emplace(QStringLiteral(KAVEL_RESOURCES), QStringLiteral("English"));
        ASSERT_TRUE(m_language->loaded());
    }
    void TearDown() override { m_language.reset(); }

private:
    // Empty before SetUp and again after TearDown; the optional lets TearDown end the
    // ScopedLanguage at that point.
    std::optional<testing_support::ScopedLanguage> m_language;
};
::testing::Environment *const g_englishTexts = ::testing::AddGlobalTestEnvironment(new EnglishTexts);

TEST(CVarDialog, ShowsTheFieldsAndReadsTheCheckedMode)
{
    // The fields are name, value, mode letter and link. Mode R checks the read-only radio, and
    // Fields reads R back.
    CVarDialog dialog({u"COUNT"_qs, u"5"_qs, u'R', u"srv|t!i"_qs});
    EXPECT_EQ(dialog.windowTitle(), u"Variable"_qs);
    EXPECT_EQ(WithId<QLabel>(dialog, CVarDialog::kNameId)->text(), u"COUNT"_qs);
    EXPECT_EQ(WithId<QLineEdit>(dialog, CVarDialog::kValueId)->text(), u"5"_qs);
    EXPECT_EQ(WithId<QLineEdit>(dialog, CVarDialog::kLinkId)->text(), u"srv|t!i"_qs);
    EXPECT_TRUE(WithId<QAbstractButton>(dialog, CVarDialog::kReadOnlyId)->isChecked());
    EXPECT_EQ(dialog.Fields().mode, u'R');

    // Checking the server radio makes Fields report mode S. The name comes back unchanged because
    // it is shown in a label, not an edit.
    WithId<QAbstractButton>(dialog, CVarDialog::kServerId)->setChecked(true);
    WithId<QLineEdit>(dialog, CVarDialog::kValueId)->setText(u"6"_qs);
    const model::VariableFields fields = dialog.Fields();
    EXPECT_EQ(fields.mode, u'S');
    EXPECT_EQ(fields.value, u"6"_qs);
    EXPECT_EQ(fields.name, u"COUNT"_qs);

    // Every child widget, labels and buttons included, must have a 30-second tool tip duration.
    for (const QWidget *control : dialog.findChildren<QWidget *>())
        EXPECT_EQ(control->toolTipDuration(), 30000);

    // Mode Q matches no radio, so the no-DDE choice is checked and Fields turns the unknown letter
    // into N.
    CVarDialog unknown({u"X"_qs, QString(), u'Q', QString()});
    EXPECT_TRUE(WithId<QAbstractButton>(unknown, CVarDialog::kNoDdeId)->isChecked());
    EXPECT_EQ(unknown.Fields().mode, u'N');
}

// A variable's name and a prompt's label come from the job: shown as written, never rendered
// as markup.
TEST(VariableDialogs, ShowNamesAndLabelsAsPlainText)
{
    const QString markup = u"<h1>big</h1>"_qs;
    CVarDialog variable({markup, u"5"_qs, u'N', QString()});
    CVarPromptDlg prompt(model::TreeItem(), markup, u"5"_qs, {}, nullptr);
    for (QLabel *label : {WithId<QLabel>(variable, CVarDialog::kNameId),
                          WithId<QLabel>(prompt, CVarPromptDlg::kLabelId)}) {
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text(), markup);
    }
    // Beyond the two named labels, every QLabel in both dialogs must be plain text, and the
    // streamed text names any label that fails.
    for (QDialog *dialog : std::initializer_list<QDialog *>{&variable, &prompt})
        for (QLabel *label : dialog->findChildren<QLabel *>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}

TEST(VariableDialogs, AreRelabelledFromTheLanguageTable)
{
    // The German table is live only while the three dialogs are constructed and is dropped before
    // the checks. The German texts below therefore show that each dialog relabels itself at
    // construction and keeps those texts.
    std::optional<testing_support::ScopedLanguage> german(std::in_place, QStringLiteral(KAVEL_RESOURCES),
                                                          QStringLiteral("Deutsch"));
    ASSERT_TRUE(german->loaded());
    CVarDialog variable({u"COUNT"_qs, u"5"_qs, u'N', QString()});
    CVarSelect select({u"A"_qs});
    CVarPromptDlg prompt(model::TreeItem(), u"Count"_qs, u"5"_qs, {}, nullptr);
    german.reset();

    // The variable dialog's title reads Variable here too, and the name label keeps the variable's
    // own name untranslated.
    EXPECT_EQ(variable.windowTitle(), u"Variable"_qs);
    EXPECT_EQ(WithId<QAbstractButton>(variable, CVarDialog::kNoDdeId)->text(), u"Kein DDE"_qs);
    EXPECT_EQ(WithId<QAbstractButton>(variable, CVarDialog::kReadOnlyId)->text(), u"DDE nur lesen"_qs);
    EXPECT_EQ(WithId<QLabel>(variable, CVarDialog::kNameId)->text(), u"COUNT"_qs);
    EXPECT_EQ(WithId<QAbstractButton>(variable, 2)->text(), u"Abbrechen"_qs);
    EXPECT_EQ(select.windowTitle(), u"Variable auswählen"_qs);
    EXPECT_EQ(WithId<QAbstractButton>(select, CVarSelect::kNewVariableId)->text(), u"Neue Variable"_qs);
    EXPECT_EQ(prompt.windowTitle(), u"Variable"_qs);
    EXPECT_EQ(WithId<QLabel>(prompt, CVarPromptDlg::kLabelId)->text(), u"Count"_qs);
    EXPECT_EQ(WithId<QAbstractButton>(prompt, 2)->text(), u"Abbrechen"_qs);
}

TEST(CVarSelect, PicksAListedVariable)
{
    CVarSelect dialog({u"A"_qs, u"b"_qs});
    EXPECT_EQ(dialog.windowTitle(), u"Select Variable"_qs);
    EXPECT_EQ(WithId<QAbstractButton>(dialog, CVarSelect::kNewVariableId)->text(), u"New Variable"_qs);
    auto *list = WithId<QListWidget>(dialog, CVarSelect::kListId);
    // The first variable is current from the start, and the new-name edit stays disabled while the
    // list is in use.
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_FALSE(WithId<QLineEdit>(dialog, CVarSelect::kEditId)->isEnabled());
    list->setCurrentRow(1);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Result prefixes the chosen name with @.
    EXPECT_EQ(dialog.Result(), u"@b"_qs);
}

TEST(CVarSelect, NamesANewVariable)
{
    // Messages shown during the test are collected in `messages` and compared further down.
    testing_support::RecordingDialogs messages;
    model::CKavelTree tree;
    tree.CreateVariable(u"A"_qs);
    CVarSelect dialog(tree.ListVariables());
    WithId<QAbstractButton>(dialog, CVarSelect::kNewVariableId)->click();
    auto *list = WithId<QListWidget>(dialog, CVarSelect::kListId);
    auto *edit = WithId<QLineEdit>(dialog, CVarSelect::kEditId);
    EXPECT_FALSE(list->isEnabled());
    EXPECT_TRUE(edit->isEnabled());

    dialog.accept(); // empty: stays open without a message
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // A-B and a 33-character name are each refused with one message. The messages are checked
    // below, in that order, as strings 325 and 326 of the language table.
    edit->setText(u"A-B"_qs);
    dialog.accept();
    edit->setText(QString(33, u'N'));
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(messages.messages(),
              (QStringList{model::g_language.GetString(325), model::g_language.GetString(326)}));

    // Text after = becomes the value. Accepting creates NEW in the tree with value 5 and returns
    // @NEW, and the tree then lists A and NEW.
    edit->setText(u"NEW=5"_qs);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Result(), u"@NEW"_qs);
    EXPECT_EQ(tree.GetValue(tree.FindVariable(u"NEW"_qs, false)), u"5"_qs);
    EXPECT_EQ(tree.ListVariables(), (QStringList{u"A"_qs, u"NEW"_qs}));
}

TEST(CVarSelect, WithoutVariablesTheEditIsInUse)
{
    // With no variables to list, the dialog starts in new-variable mode.
    CVarSelect dialog({});
    EXPECT_TRUE(WithId<QLineEdit>(dialog, CVarSelect::kEditId)->isEnabled());
    EXPECT_FALSE(WithId<QListWidget>(dialog, CVarSelect::kListId)->isEnabled());
}

TEST(CVarEdit, VarMenuAndSelection)
{
    model::CKavelTree tree;
    tree.CreateVariable(u"SPEED"_qs);
    CVarEdit edit;
    edit.setText(u"old text"_qs);

    // The clipboard is emptied before the menu is built. The ids below are the kavelId property of
    // each non-separator action, with - marking the one that comes out disabled.
    QApplication::clipboard()->clear();
    // The caller owns the returned menu, held here by unique_ptr.
    std::unique_ptr<QMenu> menu(edit.CreateVarMenu(nullptr));
    QStringList ids;
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            ids << action->property("kavelId").toString() + (action->isEnabled() ? u""_qs : u"-"_qs);
    EXPECT_EQ(ids, (QStringList{u"32817"_qs, u"32818"_qs, u"32816-"_qs, u"32815"_qs}));

    // SelectVariable runs the picker modally. The timer accepts it with the first variable, SPEED,
    // current, and @SPEED then replaces the old text.
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<CVarSelect *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->accept();
    });
    edit.SelectVariable();
    EXPECT_EQ(edit.text(), u"@SPEED"_qs);
}

} // namespace

namespace {

using testing_support::VariableServicesRecorder;

// Opens the prompt of the variable V of `tree` the way the main window does, with its answers
// recorded in `answers`, and returns it.
CVarPromptDlg *openPrompt(model::CKavelTree &tree, QWidget &mainWindow, std::vector<bool> &answers)
{
    // The prompter and its registration end with this function, yet the dialog outlives them. It
    // is found below as a child of mainWindow after ShowPrompt returns.
    VariablePromptDialogPrompter prompter(&mainWindow);
    platform::ServiceRegistration installed = platform::Service<model::VariablePrompter>::Lend(prompter);
    // The prompt string names variable V with label Count, and the lambda appends each answer the
    // prompt reports.
    const bool shown = model::CVar::ShowPrompt(tree.GetVariable(tree.FindVariable(u"V"_qs, true)), u"@V,P,Count"_qs,
                                               [&answers](bool accepted) { answers.push_back(accepted); });
    auto *dialog = mainWindow.findChild<CVarPromptDlg *>();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(dialog);
    return dialog;
}

TEST(CVarPromptDlg, OkSetsTheValueAndPushesIt)
{
    model::CKavelTree tree;
    const model::TreeItem item = tree.CreateVariable(u"V"_qs);
    model::CVar &variable = *tree.GetVariable(tree.FindVariable(u"V"_qs, true));
    variable.SetValue(u"7"_qs, true, true);
    QWidget mainWindow;
    VariableServicesRecorder recorder;
    std::vector<bool> answers;

    // QPointer becomes null once the dialog is deleted, which the end of the test relies on.
    QPointer<CVarPromptDlg> dialog = openPrompt(tree, mainWindow, answers);
    ASSERT_TRUE(dialog);
    // The prompt is not modal: ShowPrompt has returned while the dialog stays visible and no
    // answer has arrived yet.
    EXPECT_FALSE(dialog->isModal());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), u"Variable"_qs);
    EXPECT_EQ(WithId<QLabel>(*dialog, CVarPromptDlg::kLabelId)->text(), u"Count"_qs);
    auto *edit = WithId<QLineEdit>(*dialog, CVarPromptDlg::kValueId);
    EXPECT_EQ(edit->text(), u"7"_qs);
    EXPECT_TRUE(answers.empty()); // the job still waits

    edit->setText(u"8"_qs);
    // OK stores 8 in the variable and reports true. It then calls the recorded services: an
    // addNode carrying the variable's text and item id, followed by pause 100.
    WithId<QAbstractButton>(*dialog, 1)->click();
    EXPECT_EQ(variable.GetValue(), u"8"_qs);
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_EQ(recorder.take(),
              (QStringList{u"addNode 33 V,8,, 6 "_qs + QString::number(item.Id()) + u" 1 []"_qs, u"pause 100"_qs}));
    // Flushing deferred deletes shows that the dialog scheduled its own deletion on closing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
}

TEST(CVarPromptDlg, CancelAndTheCloseBoxAbortTheMachines)
{
    model::CKavelTree tree;
    tree.CreateVariable(u"V"_qs);
    model::CVar &variable = *tree.GetVariable(tree.FindVariable(u"V"_qs, true));
    variable.SetValue(u"7"_qs, true, true);
    QWidget mainWindow;
    VariableServicesRecorder recorder;
    std::vector<bool> answers;

    QPointer<CVarPromptDlg> dialog = openPrompt(tree, mainWindow, answers);
    ASSERT_TRUE(dialog);
    WithId<QLineEdit>(*dialog, CVarPromptDlg::kValueId)->setText(u"9"_qs);
    // Cancel calls abort and reports false. The variable keeps 7 although the edit held 9.
    WithId<QAbstractButton>(*dialog, 2)->click();
    EXPECT_EQ(recorder.take(), QStringList{u"abort"_qs});
    EXPECT_EQ(variable.GetValue(), u"7"_qs);
    EXPECT_EQ(answers, std::vector<bool>{false});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);

    // The same main window is reused. Closing through the close box takes the cancel path, with
    // another abort and a second false answer.
    dialog = openPrompt(tree, mainWindow, answers);
    ASSERT_TRUE(dialog);
    dialog->close();
    EXPECT_EQ(recorder.take(), QStringList{u"abort"_qs});
    EXPECT_EQ(answers, (std::vector<bool>{false, false}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
}

TEST(CVarPromptDlg, NoPromptOnceTheMainWindowIsGone)
{
    testing_support::RecordingDialogs messages;
    model::CVar variable{u"V,1"_qs};
    auto mainWindow = std::make_unique<QWidget>();
    VariablePromptDialogPrompter prompter(mainWindow.get());
    // The main window is destroyed before the prompter is lent. ShowPrompt then returns false and
    // reports an error message instead of opening a dialog.
    mainWindow.reset();
    platform::ServiceRegistration installed = platform::Service<model::VariablePrompter>::Lend(prompter);
    EXPECT_FALSE(model::CVar::ShowPrompt(&variable, u"@V,P,Count"_qs));
    EXPECT_EQ(messages.messages(), QStringList{u"Error creating Dialog"_qs});
}

} // namespace
