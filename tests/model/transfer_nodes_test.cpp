/*
 * Tests the Get Variable, Put Variable and Datafile nodes: the texts their kinds' defaults give,
 * the names they show, how their comma-separated parameter strings are split into fields and
 * written back, the letter choices their dialogs offer, and editing through a TransferNodeEditor
 * lent with platform::Service. A node's Edit has no dialog unless an editor is lent.
 * FakeTransferEditor records the string it was handed and changes one field, so each test can see
 * whether the node took the fields back.
 */
#include "model/node_kinds.h"
#include "model/transfer_nodes.h"
#include "platform/service.h"
#include "tests/model/fake_variables.h"

#include <gtest/gtest.h>

namespace model {
namespace {

TEST(TransferNodes, DefaultsAndNames)
{
    // Each node is made from its kind's default text; Get Variable's comes back empty, while Put
    // Variable's and Datafile's come back as "@,D,*" and "S".
    const auto getVar = CreateNode(NODE_GET_VAR, QString::fromUtf16(FindNodeKind(NODE_GET_VAR)->defaultText));
    const auto putVar = CreateNode(NODE_PUT_VAR, QString::fromUtf16(FindNodeKind(NODE_PUT_VAR)->defaultText));
    const auto datafile = CreateNode(NODE_DATAFILE, QString::fromUtf16(FindNodeKind(NODE_DATAFILE)->defaultText));
    EXPECT_EQ(getVar->GetText(), QString());
    EXPECT_EQ(putVar->GetText(), u"@,D,*"_qs);
    EXPECT_EQ(datafile->GetText(), u"S"_qs);

    const PutVarFields put = ReadPutVarFields(putVar->GetText());
    EXPECT_EQ(put.variable, u"@"_qs);
    EXPECT_EQ(put.destination, u"D"_qs);
    EXPECT_EQ(put.format, u"*"_qs);
    EXPECT_EQ(put.file, QString());

    // The name shows only the variable field: the source "C" and format "*^M" do not appear in it.
    EXPECT_EQ(CGetVar(u"@VIN,C,*^M"_qs).GetName(), u"Get Variable @VIN"_qs);
    EXPECT_EQ(CPutVar(u"@VIN,S,*"_qs).GetName(), u"Put Var @VIN"_qs);
    // The first field picks the operation word and the second is the shown file; "M,,5" and
    // "S,,abc" have an empty second field, so nothing follows the word, and "X" reads as Search as
    // well.
    const struct {
        const char16_t *text;
        const char16_t *name;
    } datafiles[] = {
        {u"O,parts.txt", u"Datafile Open parts.txt"},   {u"M,,5", u"Datafile Move "},
        {u"C,a.txt", u"Datafile Close a.txt"},          {u"D,a.txt", u"Datafile Delete a.txt"},
        {u"X,a.txt", u"Datafile Search a.txt"},         {u"S,,abc", u"Datafile Search "},
    };
    for (const auto &d : datafiles)
        EXPECT_EQ(CDatafile(QString::fromUtf16(d.text)).GetName(), QString::fromUtf16(d.name));
}

TEST(TransferNodes, FieldsReadAndWriteWithTheirFullCount)
{
    // A quoted format keeps its comma and its quotes, so "\"*,\"" stays the third field and
    // "data.txt" is the fourth.
    const GetVarFields get = ReadGetVarFields(u"@A,D,\"*,\",data.txt");
    EXPECT_EQ(get.variable, u"@A"_qs);
    EXPECT_EQ(get.source, u"D"_qs);
    EXPECT_EQ(get.format, u"\"*,\""_qs);
    EXPECT_EQ(get.file, u"data.txt"_qs);
    EXPECT_EQ(WriteGetVarFields(get), u"@A,D,\"*,\",data.txt"_qs);
    // A short text is written back with every field.
    EXPECT_EQ(WriteGetVarFields(ReadGetVarFields(u"@A")), u"@A,,,"_qs);
    EXPECT_EQ(WritePutVarFields(ReadPutVarFields(u"@,D,*")), u"@,D,*,"_qs);
    EXPECT_EQ(WriteDatafileFields(ReadDatafileFields(u"S")), u"S,,"_qs);
    // A format holding the separator stays one field.
    EXPECT_EQ(WritePutVarFields({u"@B"_qs, u"C"_qs, u"*,^M"_qs, QString()}), u"@B,C,\"*,^M\","_qs);
    EXPECT_EQ(ReadPutVarFields(u"@B,C,\"*,^M\",").format, u"\"*,^M\""_qs);
}

TEST(TransferNodes, ChoicesFollowTheLetters)
{
    // The eight sources keep the order F, I, T, C, D, P, V, S. The lookups below find "Data" as
    // the D choice, while an empty text and a lowercase "f" find nothing.
    ASSERT_EQ(GetVarSources().size(), 8u);
    QString letters;
    for (const TransferChoice &c : GetVarSources())
        letters += c.letter;
    EXPECT_EQ(letters, u"FITCDPVS"_qs);
    const TransferChoice *variable = FindTransferChoice(GetVarSources(), u"V");
    ASSERT_NE(variable, nullptr);
    EXPECT_TRUE(variable->sourceEnabled);
    EXPECT_FALSE(variable->browseEnabled);
    const TransferChoice *file = FindTransferChoice(GetVarSources(), u"Data");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->id, 2160);
    EXPECT_TRUE(file->sourceEnabled && file->browseEnabled);
    EXPECT_EQ(FindTransferChoice(GetVarSources(), u""), nullptr);
    EXPECT_EQ(FindTransferChoice(GetVarSources(), u"f"), nullptr);

    // Of the Put Variable destinations only D enables the source field; of the Datafile operations
    // only S and M do.
    for (const TransferChoice &c : PutVarDestinations())
        EXPECT_EQ(c.sourceEnabled, c.letter == u'D') << char(c.letter.unicode());
    for (const TransferChoice &c : DatafileOperations())
        EXPECT_EQ(c.sourceEnabled, c.letter == u'S' || c.letter == u'M') << char(c.letter.unicode());
}

// Each method records the string it was handed and then changes one field whatever m_accept says,
// so a refused edit shows whether the node ignored the changed fields.
class FakeTransferEditor : public TransferNodeEditor {
public:
    bool EditGetVar(GetVarFields &fields) override
    {
        m_seen = WriteGetVarFields(fields);
        fields.source = u"S"_qs;
        return m_accept;
    }
    bool EditPutVar(PutVarFields &fields) override
    {
        m_seen = WritePutVarFields(fields);
        fields.file = u"out.txt"_qs;
        return m_accept;
    }
    bool EditDatafile(DatafileFields &fields) override
    {
        m_seen = WriteDatafileFields(fields);
        fields.operation = u"D"_qs;
        return m_accept;
    }
    bool m_accept = true;
    QString m_seen;
};

TEST(TransferNodes, EditWritesTheWholeStringBackOnOk)
{
    CGetVar get(u"@A,C,*^M"_qs);
    CPutVar put(u"@,D,*"_qs);
    CDatafile datafile(u"O,a.txt"_qs);
    // No TransferNodeEditor has been lent yet, so Edit has no dialog to show and returns false.
    EXPECT_FALSE(get.Edit(nullptr)); // no dialogs installed

    FakeTransferEditor editor;
    const platform::ServiceRegistration installed = platform::Service<TransferNodeEditor>::Lend(editor);
    editor.m_accept = false;
    // The error flag is set so the test can see that Cancel leaves it, and that OK clears it.
    get.SetError(true);
    EXPECT_FALSE(get.Edit(nullptr));
    // The editor is handed all four fields, "@A,C,*^M," with its trailing comma, although the
    // node's text holds three.
    EXPECT_EQ(editor.m_seen, u"@A,C,*^M,"_qs);
    EXPECT_EQ(get.GetText(), u"@A,C,*^M"_qs);
    EXPECT_TRUE(get.HasError());

    editor.m_accept = true;
    EXPECT_TRUE(get.Edit(nullptr));
    // On OK the node takes the whole rewritten string, the empty file field included, and its
    // error is cleared.
    EXPECT_EQ(get.GetText(), u"@A,S,*^M,"_qs);
    EXPECT_FALSE(get.HasError());
    EXPECT_TRUE(put.Edit(nullptr));
    EXPECT_EQ(put.GetText(), u"@,D,*,out.txt"_qs);
    EXPECT_TRUE(datafile.Edit(nullptr));
    EXPECT_EQ(datafile.GetText(), u"D,a.txt,"_qs);
}

TEST(TransferNodes, GetVariableTakesReceivedTextAndHasNoPrompt)
{
    testing_support::FakeVariables variables;
    // SetDataText puts the received text into the variable named by the first field without its
    // "@", here LOT in the fake variables.
    CGetVar get(u"@LOT,P,Lot number?"_qs);
    get.SetDataText(u"L-42"_qs);
    EXPECT_EQ(GetVariableValue(FindExistingVariable(u"LOT"_qs)), u"L-42"_qs);
    EXPECT_FALSE(get.HasError());
    QString label = u"x"_qs;
    QString value = u"y"_qs;
    // A "P" source with a prompt text still gives no prompt: GetPrompt returns false.
    EXPECT_FALSE(get.GetPrompt(label, value));

    // No variable can be had: the node shows its error.
    variables.m_refuse = true;
    CGetVar missing(u"@NEW,P,?"_qs);
    missing.SetDataText(u"1"_qs);
    EXPECT_TRUE(missing.HasError());
}

} // namespace
} // namespace model
