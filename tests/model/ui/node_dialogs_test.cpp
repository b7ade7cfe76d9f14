#include "model/ui/node_dialogs.h"

#include "model/fields.h"
#include "model/node_kinds.h"
#include "platform/service.h"
#include "tests/support/dialog_controls.h"
#include "tests/support/scoped_language.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>

#include <functional>

namespace {

using testing_support::Checked;
using testing_support::Click;
using testing_support::Type;
using testing_support::WithId;
using namespace model;

// Runs the node's edit through the installed dialogs; `act` works on the open dialog, which is
// then closed with OK (id 1) or Cancel (id 2).
class NodeDialogs : public ::testing::Test {
protected:
    bool edit(CItem &node, const std::function<void(QDialog &)> &act, bool ok = true, CKavelTree *tree = nullptr)
    {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen = true;
            act(*dialog);
            Click(*dialog, ok ? 1 : 2);
        });
        const bool result = node.Edit(tree);
        EXPECT_TRUE(seen);
        return result;
    }

    testing_support::ScopedLanguage m_language{QStringLiteral(KAVEL_RESOURCES), QStringLiteral("English")};
    ui::NodeDialogsEditor m_editor;
    platform::ServiceRegistration m_installed = platform::Service<NodeEditor>::Lend(m_editor);
};

TEST_F(NodeDialogs, RootModesQuantityAndAutoExecute)
{
    CRoot root{u"Root,S,,0,0.00"_qs};
    EXPECT_FALSE(root.GetAutoExecute());
    EXPECT_TRUE(edit(root, [](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), u"Root Properties"_qs);
        EXPECT_TRUE(Checked(d, 2200));
        auto *quantity = WithId<QLineEdit>(d, 1014);
        EXPECT_FALSE(quantity->isEnabled());
        Click(d, 2138);
        EXPECT_TRUE(quantity->isEnabled());
        Type(d, 1014, u"@N*2"_qs);
        Click(d, 2081);
        Type(d, 1140, u"1.50"_qs);
    }));
    EXPECT_EQ(root.GetText(), u"Root,X,@N*2,1,1.50"_qs);
    EXPECT_TRUE(root.GetAutoExecute());

    // Continuous disables the quantity again; an unknown letter selects nothing and OK gives 'S'.
    EXPECT_TRUE(edit(root, [](QDialog &d) {
        EXPECT_TRUE(WithId<QLineEdit>(d, 1014)->isEnabled());
        Click(d, 2201);
        EXPECT_FALSE(WithId<QLineEdit>(d, 1014)->isEnabled());
    }));
    EXPECT_EQ(root.GetText(), u"Root,C,@N*2,1,1.50"_qs);
    CRoot odd{u"Main,Q,5,7,0"_qs};
    EXPECT_TRUE(edit(odd, [](QDialog &d) {
        for (int id : {2200, 2137, 2138, 2201})
            EXPECT_FALSE(Checked(d, id)) << id;
    }));
    EXPECT_EQ(odd.GetText(), u"Main,S,5,1,0"_qs);
}

TEST_F(NodeDialogs, IfBranchesAndConditionKinds)
{
    CIfNode node{u"I,0x000"_qs};
    EXPECT_TRUE(edit(node, [](QDialog &d) {
        EXPECT_TRUE(Checked(d, 2133));
        EXPECT_TRUE(Checked(d, 2136));
        EXPECT_EQ(WithId<QLineEdit>(d, 1014)->text(), u"0x000"_qs);
        Click(d, 2134);
        Click(d, 2138);
        Type(d, 1014, u"@A,1"_qs);
    }));
    EXPECT_EQ(node.GetText(), u"X,\"@A,1\",F"_qs);
    EXPECT_EQ(CountFields(node.GetText()), 3);
    EXPECT_EQ(node.GetName(), u"Else If \"@A,1\""_qs);

    // A kind letter without a button is kept; If writes an empty branch field.
    CIfNode odd{u"Z,1,E"_qs};
    EXPECT_TRUE(edit(odd, [](QDialog &d) {
        EXPECT_TRUE(Checked(d, 2135));
        Click(d, 2133);
    }));
    EXPECT_EQ(odd.GetText(), u"Z,1,"_qs);
    EXPECT_EQ(CountFields(odd.GetText()), 3);
}

TEST_F(NodeDialogs, MatrixBackgroundGotoLabelCall)
{
    CMatrix matrix{u"2,2,1.0,1.0,0"_qs};
    EXPECT_TRUE(edit(matrix, [](QDialog &d) {
        EXPECT_EQ(WithId<QLineEdit>(d, 1015)->text(), u"1.0"_qs);
        Type(d, 1013, u"3"_qs);
        Type(d, 1017, u"@C"_qs);
    }));
    EXPECT_EQ(matrix.GetText(), u"3,2,1.0,1.0,@C"_qs);

    CBackNode back{QString()};
    EXPECT_TRUE(edit(back, [](QDialog &d) {
        EXPECT_FALSE(WithId<QCheckBox>(d, 2081)->isChecked());
        Click(d, 2081);
    }));
    EXPECT_EQ(back.GetText(), u"Back,1"_qs);

    CGoto jump{QString()};
    EXPECT_TRUE(edit(jump, [](QDialog &d) { Type(d, 1007, u"L1"_qs); }));
    EXPECT_EQ(jump.GetText(), u"L1"_qs);
    EXPECT_EQ(jump.GetName(), u"Goto :L1"_qs);

    CLabel label{u"L1"_qs};
    EXPECT_TRUE(edit(label, [](QDialog &d) { Type(d, 1031, u"a,b"_qs); }));
    EXPECT_EQ(label.GetText(), u"\"a,b\""_qs);
    EXPECT_EQ(CountFields(label.GetText()), 1);

    CCall call{QString()};
    EXPECT_TRUE(edit(call, [](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), u"Call"_qs); // no caption text of its own
        EXPECT_EQ(WithId<QComboBox>(d, 1007)->count(), 0);
        Type(d, 1007, u"Task1"_qs);
    }));
    EXPECT_EQ(call.GetName(), u"Call Task1"_qs);
}

TEST_F(NodeDialogs, OutputAndWaitInput)
{
    COutput output{u"+0x200,F"_qs};
    EXPECT_TRUE(edit(output, [](QDialog &d) {
        EXPECT_TRUE(Checked(d, 2180));
        Click(d, 2183);
        Type(d, 1031, u"10"_qs);
    }));
    EXPECT_EQ(output.GetText(), u"+0x200,W,10"_qs);

    COutput odd{u"+0x201,Q,5"_qs};
    EXPECT_TRUE(edit(odd, [](QDialog &d) { EXPECT_TRUE(Checked(d, 2180)); }));
    EXPECT_EQ(odd.GetText(), u"+0x201,F,5"_qs);

    CInput input{u"+0x000"_qs};
    EXPECT_TRUE(edit(input, [](QDialog &d) {
        Type(d, 1031, u"5"_qs);
        Type(d, 1015, u"Door open, close it"_qs);
    }));
    EXPECT_EQ(input.GetText(), u"+0x000,5,\"Door open, close it\""_qs);
    EXPECT_EQ(CountFields(input.GetText()), 3);
}

TEST_F(NodeDialogs, DelayAndSayKeepTheirTextAsTyped)
{
    CDelay delay{u"0.1"_qs};
    EXPECT_TRUE(edit(delay, [](QDialog &d) {
        EXPECT_EQ(WithId<QLineEdit>(d, 1014)->toolTipDuration(), 30000);
        Type(d, 1014, u"@T*2"_qs);
    }));
    EXPECT_EQ(delay.GetText(), u"@T*2"_qs);
    EXPECT_EQ(delay.GetName(), u"Delay @T*2"_qs);

    CSay say{u"Text"_qs};
    EXPECT_TRUE(edit(say, [](QDialog &d) {
        EXPECT_EQ(WithId<QLineEdit>(d, 1004)->toolTipDuration(), -1); // no tooltip control
        Type(d, 1004, u"Hello, world"_qs);
    }));
    EXPECT_EQ(say.GetText(), u"Hello, world"_qs);
    EXPECT_EQ(CountFields(say.GetText()), 2);
    EXPECT_EQ(say.GetName(), u"Say Hello"_qs);
}

TEST_F(NodeDialogs, CancelChangesNothing)
{
    COutput output{u"+0x200,F"_qs};
    output.SetError(true);
    EXPECT_FALSE(edit(output, [](QDialog &d) { Click(d, 2181); }, false));
    EXPECT_EQ(output.GetText(), u"+0x200,F"_qs);
    EXPECT_TRUE(output.HasError());
    EXPECT_TRUE(edit(output, [](QDialog &) {}));
    EXPECT_FALSE(output.HasError());
}

TEST(NodeDialogsLanguage, RelabelledFromTheLanguageTable)
{
    testing_support::ScopedLanguage german{QStringLiteral(KAVEL_RESOURCES), QStringLiteral("Deutsch")};
    ASSERT_TRUE(german.loaded());
    ui::NodeDialogsEditor editor;
    RootFields fields = ReadRootFields(u"Root,S,,0,0.00"_qs);
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), u"Stammeigenschaften"_qs);
        EXPECT_EQ(WithId<QAbstractButton>(*dialog, 2200)->text(), u"Einzeln"_qs);
        EXPECT_EQ(WithId<QAbstractButton>(*dialog, 2081)->text(), u"Automatisch ausführen"_qs);
        dialog->reject();
    });
    EXPECT_FALSE(editor.EditRoot(fields));
}

} // namespace
