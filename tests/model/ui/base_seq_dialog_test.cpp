#include "model/ui/base_seq_dialog.h"

#include "model/node_kinds.h"
#include "platform/service.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

namespace {

using model::ui::BaseSeqDialog;

QLineEdit *editWithId(QWidget &dialog, int id)
{
    for (QLineEdit *edit : dialog.findChildren<QLineEdit *>())
        if (edit->property("kavelId").toInt() == id)
            return edit;
    return nullptr;
}

TEST(BaseSeqDialog, ShowsAndTakesBackTypeAndText)
{
    BaseSeqDialog dialog(8, u"0.1"_qs);
    EXPECT_EQ(dialog.windowTitle(), u"Base Seq"_qs);
    EXPECT_EQ(dialog.property("kavelId").toInt(), 133);
    QLineEdit *function = editWithId(dialog, 1013);
    QLineEdit *parms = editWithId(dialog, 1014);
    ASSERT_TRUE(function && parms);
    EXPECT_EQ(function->text(), u"8"_qs);
    EXPECT_EQ(parms->text(), u"0.1"_qs);

    function->setText(u"x5"_qs);
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted); // not an integer: the dialog stays

    function->setText(u"5"_qs);
    parms->setText(u"I,0x101,F"_qs);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Type(), 5);
    EXPECT_EQ(dialog.Text(), u"I,0x101,F"_qs);
}

// The generic edit of a node through the installed dialog: OK takes the edit back and clears
// the error flag; Cancel changes nothing.
TEST(BaseSeqDialog, GenericEditOfANode)
{
    model::ui::BaseSeqDialogEditor editor;
    platform::ServiceRegistration installed = platform::Service<model::BaseSeqEditor>::Lend(editor);
    model::CSeq delay{u"0.1"_qs};
    delay.SetError(true);

    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<BaseSeqDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        editWithId(*dialog, 1014)->setText(u"2.5"_qs);
        dialog->accept();
    });
    EXPECT_TRUE(delay.Edit(nullptr));
    EXPECT_EQ(delay.GetText(), u"2.5"_qs);
    EXPECT_FALSE(delay.HasError());

    delay.SetError(true);
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<BaseSeqDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        editWithId(*dialog, 1014)->setText(u"9"_qs);
        dialog->reject();
    });
    EXPECT_FALSE(delay.Edit(nullptr));
    EXPECT_EQ(delay.GetText(), u"2.5"_qs);
    EXPECT_TRUE(delay.HasError());
}

} // namespace
