#include "model/kavel_tree.h"
#include "model/language.h"
#include "model/ui/variable_dialog.h"
#include "model/ui/variable_edit.h"
#include "model/ui/variable_select_dialog.h"
#include "model/variables.h"
#include "tests/support/recording_dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTimer>

#include <memory>

namespace {

using namespace model::ui;

template <typename T>
T *withId(QObject &parent, int id)
{
    for (T *child : parent.findChildren<T *>())
        if (child->property("kavelId").toInt() == id)
            return child;
    return nullptr;
}

TEST(VariableDialog, ShowsTheFieldsAndReadsTheCheckedMode)
{
    VariableDialog dialog({u"COUNT"_qs, u"5"_qs, u'R', u"srv|t!i"_qs});
    EXPECT_EQ(dialog.windowTitle(), u"Variable"_qs);
    EXPECT_EQ(withId<QLabel>(dialog, VariableDialog::kNameId)->text(), u"COUNT"_qs);
    EXPECT_EQ(withId<QLineEdit>(dialog, VariableDialog::kValueId)->text(), u"5"_qs);
    EXPECT_EQ(withId<QLineEdit>(dialog, VariableDialog::kLinkId)->text(), u"srv|t!i"_qs);
    EXPECT_TRUE(withId<QAbstractButton>(dialog, VariableDialog::kReadOnlyId)->isChecked());
    EXPECT_EQ(dialog.Fields().mode, u'R');

    withId<QAbstractButton>(dialog, VariableDialog::kServerId)->setChecked(true);
    withId<QLineEdit>(dialog, VariableDialog::kValueId)->setText(u"6"_qs);
    const model::VariableFields fields = dialog.Fields();
    EXPECT_EQ(fields.mode, u'S');
    EXPECT_EQ(fields.value, u"6"_qs);
    EXPECT_EQ(fields.name, u"COUNT"_qs);

    VariableDialog unknown({u"X"_qs, QString(), u'Q', QString()});
    EXPECT_TRUE(withId<QAbstractButton>(unknown, VariableDialog::kNoDdeId)->isChecked());
    EXPECT_EQ(unknown.Fields().mode, u'N');
}

TEST(VariableSelectDialog, PicksAListedVariable)
{
    VariableSelectDialog dialog({u"A"_qs, u"b"_qs});
    auto *list = withId<QListWidget>(dialog, VariableSelectDialog::kListId);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_FALSE(withId<QLineEdit>(dialog, VariableSelectDialog::kEditId)->isEnabled());
    list->setCurrentRow(1);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Result(), u"@b"_qs);
}

TEST(VariableSelectDialog, NamesANewVariable)
{
    testing_support::RecordingDialogs messages;
    model::CKavelTree tree;
    tree.CreateVariable(u"A"_qs);
    VariableSelectDialog dialog(tree.ListVariables());
    withId<QAbstractButton>(dialog, VariableSelectDialog::kNewVariableId)->click();
    auto *list = withId<QListWidget>(dialog, VariableSelectDialog::kListId);
    auto *edit = withId<QLineEdit>(dialog, VariableSelectDialog::kEditId);
    EXPECT_FALSE(list->isEnabled());
    EXPECT_TRUE(edit->isEnabled());

    dialog.accept(); // empty: stays open without a message
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    edit->setText(u"A-B"_qs);
    dialog.accept();
    edit->setText(QString(33, u'N'));
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(messages.messages(),
              (QStringList{model::g_language.GetString(325), model::g_language.GetString(326)}));

    edit->setText(u"NEW=5"_qs);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Result(), u"@NEW"_qs);
    EXPECT_EQ(tree.FindVariable(u"NEW"_qs)->GetValue(), u"5"_qs);
    EXPECT_EQ(tree.ListVariables(), (QStringList{u"A"_qs, u"NEW"_qs}));
}

TEST(VariableSelectDialog, WithoutVariablesTheEditIsInUse)
{
    VariableSelectDialog dialog({});
    EXPECT_TRUE(withId<QLineEdit>(dialog, VariableSelectDialog::kEditId)->isEnabled());
    EXPECT_FALSE(withId<QListWidget>(dialog, VariableSelectDialog::kListId)->isEnabled());
}

TEST(VariableEdit, VarMenuAndSelection)
{
    model::CKavelTree tree;
    tree.CreateVariable(u"SPEED"_qs);
    VariableEdit edit;
    edit.setText(u"old text"_qs);

    QApplication::clipboard()->clear();
    std::unique_ptr<QMenu> menu(edit.CreateVarMenu(nullptr));
    QStringList ids;
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            ids << action->property("kavelId").toString() + (action->isEnabled() ? u""_qs : u"-"_qs);
    EXPECT_EQ(ids, (QStringList{u"32817"_qs, u"32818"_qs, u"32816-"_qs, u"32815"_qs}));

    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<VariableSelectDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->accept();
    });
    edit.SelectVariable();
    EXPECT_EQ(edit.text(), u"@SPEED"_qs);
}

} // namespace
