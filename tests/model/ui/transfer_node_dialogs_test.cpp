/*
 * Tests the Get Variable, Put Variable and Data File dialogs and the editor service that opens
 * them for transfer nodes. Each dialog is built from fields parsed out of a node's comma string,
 * and its radio choices are clicked by control id. The tests check which edits and browse buttons
 * become enabled, how tool tips follow the choice, and what string the dialog's fields write back.
 * The last test lends a dialog editor and drives the modal dialog from a zero-delay timer. It
 * checks that accepting stores the whole rebuilt string while rejecting leaves the node text
 * untouched.
 */
#include "model/node_kinds.h"
#include "model/transfer_nodes.h"
#include "model/ui/datafile_dialog.h"
#include "model/ui/get_var_dialog.h"
#include "model/ui/put_var_dialog.h"
#include "model/ui/transfer_node_editor.h"
#include "platform/service.h"
#include "tests/support/dialog_controls.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

using testing_support::Checked;
using testing_support::WithId;
using namespace model;
using namespace model::ui;

QLineEdit *edit(QObject &dialog, int id)
{
    return WithId<QLineEdit>(dialog, id);
}

// ASSERT_NE inside a void helper returns only from this helper, so the calling test goes on after
// a missing button, with the id printed in the failure.
void click(QObject &dialog, int id)
{
    QAbstractButton *button = WithId<QAbstractButton>(dialog, id);
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

TEST(GetVarDialog, SourceDecidesTipsAndEnabledEdits)
{
    // The string holds variable, source letter, format and source name. With letter V, radio 2163
    // starts checked and the source edit is enabled while browse stays disabled.
    GetVarDialog dialog(ReadGetVarFields(u"@DST,V,2nd !?,@SRC"));
    EXPECT_EQ(dialog.windowTitle(), u"Get Variable"_qs);
    EXPECT_EQ(WithId<QLabel>(dialog, 2227)->text(), u"Source"_qs);
    EXPECT_EQ(WithId<QAbstractButton>(dialog, 2254)->text(), u"TCP/IP"_qs);
    EXPECT_TRUE(Checked(dialog, 2163));
    QLineEdit *source = edit(dialog, GetVarDialog::kSourceId);
    QLineEdit *format = edit(dialog, GetVarDialog::kFormatId);
    QWidget *browse = WithId(dialog, GetVarDialog::kBrowseId);
    EXPECT_EQ(source->text(), u"@SRC"_qs);
    EXPECT_TRUE(source->isEnabled());
    EXPECT_FALSE(browse->isEnabled());
    EXPECT_EQ(source->toolTip(), u"Enter the name ( i.e. @STR ), or right click to select,of the variable to copy"_qs);
    EXPECT_EQ(edit(dialog, GetVarDialog::kVariableId)->toolTip(),
              u"Enter the name ( i.e. @STR ), or right click to select the variable to set"_qs);
    EXPECT_EQ(format->toolTipDuration(), 30000);

    // Choice 2160 enables both the source edit and browse and puts the data-file tip on the
    // format. Choice 2254 (TCP/IP) disables both and switches the tip to the TCP port.
    click(dialog, 2160);
    EXPECT_TRUE(source->isEnabled());
    EXPECT_TRUE(browse->isEnabled());
    EXPECT_TRUE(format->toolTip().startsWith(u"Enter the format to parse the string received from the data file."));
    click(dialog, 2254);
    EXPECT_FALSE(source->isEnabled());
    EXPECT_FALSE(browse->isEnabled());
    EXPECT_TRUE(format->toolTip().contains(u"received from the TCP port"));

    // After TCP/IP is chosen the written string carries S as the source letter and still keeps
    // @SRC, even though that edit is now disabled.
    format->setText(u"VIN:*^M"_qs);
    const GetVarFields fields = dialog.Fields();
    EXPECT_EQ(WriteGetVarFields(fields), u"@DST,S,VIN:*^M,@SRC"_qs);
}

TEST(GetVarDialog, NoSourceChosenGivesFixed)
{
    // Source letter Q matches none of the GetVarSources choices, so no radio is checked, the
    // source edit is disabled and Fields reports the fixed source F.
    GetVarDialog dialog(ReadGetVarFields(u"@A,Q,5"));
    for (const TransferChoice &c : GetVarSources())
        EXPECT_FALSE(Checked(dialog, c.id)) << c.id;
    EXPECT_FALSE(edit(dialog, GetVarDialog::kSourceId)->isEnabled());
    EXPECT_EQ(dialog.Fields().source, u"F"_qs);
}

TEST(PutVarDialog, DestinationOpenOnlyForDataFile)
{
    // Destination D checks 2160 and opens the destination edit and browse. Clicking 2159 closes
    // both, and the written string gets C with an empty trailing destination.
    PutVarDialog dialog(ReadPutVarFields(u"@,D,*"));
    EXPECT_EQ(dialog.windowTitle(), u"Put Variable"_qs);
    EXPECT_TRUE(Checked(dialog, 2160));
    QLineEdit *destination = edit(dialog, PutVarDialog::kDestinationId);
    EXPECT_TRUE(destination->isEnabled());
    EXPECT_TRUE(WithId(dialog, PutVarDialog::kBrowseId)->isEnabled());
    EXPECT_EQ(destination->toolTip(), u"Enter a filename or blank to use the standard datafile"_qs);
    click(dialog, 2159);
    EXPECT_FALSE(destination->isEnabled());
    EXPECT_FALSE(WithId(dialog, PutVarDialog::kBrowseId)->isEnabled());
    edit(dialog, PutVarDialog::kVariableId)->setText(u"@VIN"_qs);
    EXPECT_EQ(WritePutVarFields(dialog.Fields()), u"@VIN,C,*,"_qs);

    // With no destination chosen the letter stays.
    PutVarDialog unknown(ReadPutVarFields(u"@A,Z,*,x.txt"));
    EXPECT_FALSE(edit(unknown, PutVarDialog::kDestinationId)->isEnabled());
    // The filename x.txt in the disabled edit also survives the round trip unchanged.
    EXPECT_EQ(WritePutVarFields(unknown.Fields()), u"@A,Z,*,x.txt"_qs);
}

TEST(DatafileDialog, OperationDecidesTheInfoEdit)
{
    // Operation X checks 2097 with the info edit enabled for a search string. Choice 2100 disables
    // info and turns the file tip to deletion, and 2098 enables info again and writes M.
    DatafileDialog dialog(ReadDatafileFields(u"X,parts.txt"));
    EXPECT_EQ(dialog.windowTitle(), u"Data File"_qs);
    EXPECT_EQ(WithId<QLabel>(dialog, 2230)->text(), u"Filename:"_qs);
    EXPECT_TRUE(Checked(dialog, 2097));
    QLineEdit *info = edit(dialog, DatafileDialog::kInfoId);
    QLineEdit *file = edit(dialog, DatafileDialog::kFileId);
    EXPECT_TRUE(info->isEnabled());
    EXPECT_EQ(info->toolTip(), u"Enter the string to search the file for"_qs);
    EXPECT_EQ(file->toolTip(), u"Enter the name of the file, or blank for default"_qs);
    click(dialog, 2100);
    EXPECT_FALSE(info->isEnabled());
    EXPECT_EQ(file->toolTip(), u"Enter the name of the file to delete"_qs);
    click(dialog, 2098);
    EXPECT_TRUE(info->isEnabled());
    info->setText(u"-3"_qs);
    EXPECT_EQ(WriteDatafileFields(dialog.Fields()), u"M,parts.txt,-3"_qs);
}

TEST(TransferNodeDialogs, NodeEditRunsTheDialogAndStoresTheWholeString)
{
    TransferNodeDialogEditor editor;
    const platform::ServiceRegistration installed = platform::Service<TransferNodeEditor>::Lend(editor);
    CPutVar node(QString::fromUtf16(FindNodeKind(NODE_PUT_VAR)->defaultText));
    // Edit runs the dialog modally, so the answers are queued on a zero-delay timer. The timer
    // fires inside the dialog's event loop and finds the dialog as the active modal widget.
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<PutVarDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        click(*dialog, 2254);
        edit(*dialog, PutVarDialog::kVariableId)->setText(u"@SERIAL"_qs);
        edit(*dialog, PutVarDialog::kFormatId)->setText(u"*,^M"_qs);
        // Button 1 accepts, so Edit returns true and the node takes the rebuilt string.
        click(*dialog, 1);
    });
    ASSERT_TRUE(node.Edit(nullptr));
    // The format contains a comma, and the stored string wraps it in quotes.
    EXPECT_EQ(node.GetText(), u"@SERIAL,S,\"*,^M\","_qs);

    CDatafile datafile(u"O,a.txt"_qs);
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<DatafileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        click(*dialog, 2097);
        // Button 2 rejects, so Edit returns false and the text stays O,a.txt even though 2097 was
        // clicked.
        click(*dialog, 2);
    });
    EXPECT_FALSE(datafile.Edit(nullptr));
    EXPECT_EQ(datafile.GetText(), u"O,a.txt"_qs);
}

} // namespace
