/*
 * Checks the node kinds as a whole: the CreateNode factory, the NodeKinds table with FindNodeKind,
 * and each class's names, keywords, tree images, default texts and edit behaviour. kKindCases
 * lists every code that has a class, together with what each must report. The first test also
 * proves that the table and the factory accept the same set of codes. The edit tests lend a
 * FakeEditor through the service registry to act as the generic edit dialog, and compare behaviour
 * with and without one.
 */
#include "model/item.h"
#include "model/node_kinds.h"
#include "model/preview_painter.h"
#include "model/variable_lookup.h"
#include "model/variables.h"
#include "platform/service.h"
#include "tests/model/fake_variables.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace model;

constexpr int kFolder = -1; // the expanded flag: 0 closed, 1 open

// One expected row: the type code, the parameter text, the tree name, the keyword, the image index
// or kFolder, and whether the kind holds children.
struct KindCase {
    int type;
    const char16_t *text;
    const char16_t *name;
    const char16_t *keyword;
    int image;
    bool container;
};

// Every kind of item with a class, built by the factory.
const KindCase kKindCases[] = {
    {NODE_ROOT, u"Root,S,,0,0.00", u"Root", u"#task", kFolder, true},
    {NODE_MARK_TEXT, u"F,ABC,1.0", u"Mark ABC", u"mark_text", 2, false},
    {NODE_MARK_LOGO, u"LOGO1,2", u"Logo LOGO1", u"mark_logo", 3, false},
    {NODE_PATH_THRU, u"1,2", u"Path Thru", u"path", 4, false},
    {NODE_IF, u"I,0x000", u"If 0x000", u"if_node", 8, true},
    {NODE_OUTPUT, u"+0x200,F", u"Output +0x200", u"output", 6, false},
    {NODE_INPUT, u"+0x000", u"Wait Input +0x000", u"wait", 5, false},
    {NODE_DELAY, u"0.1", u"Delay 0.1", u"delay", 7, false},
    {NODE_MATRIX, u"2,2,1.0,1.0,0", u"Matrix", u"matrix", 10, true},
    {NODE_GET_VAR, u"@A,K", u"Get Variable @A", u"get_var", 11, false},
    {NODE_PUT_VAR, u"@,D,*", u"Put Var @", u"put_var", 9, false},
    {NODE_TABLE, u"", u"Table Put", u"table", 14, false},
    {NODE_BUFFER, u"G", u"Buffer", u"buffer", 13, false},
    {NODE_DATAFILE, u"S", u"Datafile Search ", u"data_file", 15, false},
    {NODE_BACKGROUND, u"", u"Background", u"#task", kFolder, true},
    {NODE_GOTO, u"END", u"Goto :END", u"goto", 18, false},
    {NODE_LABEL, u"END", u"END", u":", 19, false},
    {NODE_CALL, u"SUB", u"Call SUB", u"call", 20, false},
    {NODE_UPDATE, u"", u"Update View", u"update", 21, false},
    {NODE_SAY, u"Text", u"Say Text", u"Say", 22, false},
    {NODE_MARK_2D, u"AUTO,BEST,abc,0.04,0.000,1.0,1.0,0.0,0.0,0.0,F,", u"Mark 2D abc", u":", 23, false},
    {NODE_VAR_ROOT, u"Variable", u"Variable", u"#variables", kFolder, true},
    {NODE_VAR, u"COUNT,5", u"COUNT", u"string", 16, false},
};

TEST(NodeKinds, EveryKindShowsItsNameKeywordAndImage)
{
    std::set<int> covered;
    for (const KindCase &c : kKindCases) {
        // Tags every failure inside the loop with the type code.
        SCOPED_TRACE(c.type);
        covered.insert(c.type);
        const std::unique_ptr<CItem> item = CreateNode(c.type, QString::fromUtf16(c.text));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->Type(), c.type);
        // The factory keeps the text exactly as given.
        EXPECT_EQ(item->GetText(), QString::fromUtf16(c.text));
        EXPECT_FALSE(item->HasError());
        EXPECT_EQ(item->GetName(), QString::fromUtf16(c.name));
        EXPECT_EQ(item->GetKeyword(), QString::fromUtf16(c.keyword));
        EXPECT_EQ(CanHaveChildren(item.get()), c.container);
        EXPECT_EQ(FindNodeKind(c.type)->container, c.container);
        // Only Root and the variables root count as roots. Every kind apart from the two variable
        // kinds is a sequence node.
        EXPECT_EQ(IsRootNode(item.get()), c.type == NODE_ROOT || c.type == NODE_VAR_ROOT);
        const bool variable = c.type == NODE_VAR_ROOT || c.type == NODE_VAR;
        EXPECT_EQ(IsVarNode(item.get()), variable);
        EXPECT_EQ(IsSeqNode(item.get()), !variable);
        EXPECT_EQ(AsSeqNode(item.get()) != nullptr, !variable);
        EXPECT_EQ(AsVarNode(item.get()) != nullptr, variable);

        for (const bool expanded : {false, true}) {
            // Folder kinds show image 0 when closed and 1 when open; every other kind shows its
            // fixed index either way.
            const int image = c.image == kFolder ? (expanded ? 1 : 0) : c.image;
            item->SetError(false);
            EXPECT_EQ(item->GetImage(expanded), image);
            item->SetError(true);
            // The folder kinds never show the error image.
            EXPECT_EQ(item->GetImage(expanded), c.image == kFolder ? image : kErrorImage);
        }
    }
    // The table of kinds and the factory agree on which codes have a class.
    std::set<int> listed;
    for (const NodeKindInfo &kind : NodeKinds())
        listed.insert(kind.type);
    EXPECT_EQ(covered, listed);
    // Scanning from -1 to 63 shows that every code missing from the table, -1 included, gives a
    // null node.
    for (int type = -1; type < 64; ++type)
        EXPECT_EQ(CreateNode(type, QString()) != nullptr, listed.count(type) == 1) << type;
}

TEST(NodeKinds, DefaultParameterStrings)
{
    const std::pair<int, const char16_t *> defaults[] = {
        {NODE_ROOT, u"Root,S,,0,0.00"}, {NODE_IF, u"I,0x000"},     {NODE_OUTPUT, u"+0x200,F"},
        {NODE_INPUT, u"+0x000"},        {NODE_DELAY, u"0.1"},      {NODE_MATRIX, u"2,2,1.0,1.0,0"},
        {NODE_GET_VAR, u""},            {NODE_PUT_VAR, u"@,D,*"},  {NODE_TABLE, u""},
        {NODE_BUFFER, u"G"},            {NODE_DATAFILE, u"S"},     {NODE_BACKGROUND, u""},
        {NODE_GOTO, u""},               {NODE_LABEL, u""},         {NODE_CALL, u""},
        {NODE_UPDATE, u""},             {NODE_SAY, u"Text"},
        {NODE_MARK_2D, u"AUTO,BEST,abc,0.04,0.000,1.0,1.0,0.0,0.0,0.0,F,"},
        {NODE_VAR_ROOT, u"Variable"},
        // Composed when the node is inserted.
        {NODE_MARK_TEXT, nullptr},      {NODE_MARK_LOGO, nullptr}, {NODE_PATH_THRU, nullptr},
        {NODE_VAR, nullptr},
    };
    // A null expected value means the table must hold no default text for that kind either.
    for (const auto &[type, text] : defaults) {
        const NodeKindInfo *kind = FindNodeKind(type);
        ASSERT_TRUE(kind) << type;
        if (text)
            EXPECT_EQ(QString::fromUtf16(kind->defaultText), QString::fromUtf16(text)) << type;
        else
            EXPECT_EQ(kind->defaultText, nullptr) << type;
    }
    EXPECT_EQ(FindNodeKind(NODE_CALL)->insertCommand, 32827);
    EXPECT_EQ(FindNodeKind(NODE_UPDATE)->editDialog, 0);
    EXPECT_EQ(FindNodeKind(NODE_VAR)->editDialog, 2219);
}

TEST(NodeKinds, NamesThatDependOnFields)
{
    // The third field picks the form: F gives Else If with the condition, E gives a bare Else. The
    // letters are matched by case, so e and f fall back to If.
    const std::pair<const char16_t *, const char16_t *> ifCases[][2] = {
        {{u"I,A>1,F", u"Else If A>1"}, {u"", u"else_if"}},
        {{u"I,A>1,E", u"Else"}, {u"", u"else"}},
        {{u"I,A>1,e", u"If A>1"}, {u"", u"if_node"}},
        {{u"I,A>1,f", u"If A>1"}, {u"", u"if_node"}},
    };
    for (const auto &c : ifCases) {
        CIfNode node{QString::fromUtf16(c[0].first)};
        EXPECT_EQ(node.GetName(), QString::fromUtf16(c[0].second));
        EXPECT_EQ(node.GetKeyword(), QString::fromUtf16(c[1].second));
    }

    // An empty first field is filled with Root in both the name and the text; a non-empty first
    // field becomes the name and is kept unchanged.
    CRoot root{u",A,B,1,2.0"_qs};
    EXPECT_EQ(root.GetName(), u"Root"_qs);
    EXPECT_EQ(root.GetText(), u"Root,A,B,1,2.0"_qs);
    CRoot bare{QString()};
    EXPECT_EQ(bare.GetName(), u"Root"_qs);
    EXPECT_TRUE(bare.GetText().startsWith(u"Root"));
    CRoot named{u"JOB7,S"_qs};
    EXPECT_EQ(named.GetName(), u"JOB7"_qs);
    EXPECT_EQ(named.GetText(), u"JOB7,S"_qs);

    // The first letter picks the operation, and the file name follows the comma, empty when
    // absent. An unknown or lowercase letter such as o gives Search.
    const std::pair<const char16_t *, const char16_t *> dataFiles[] = {
        {u"", u"Datafile Search "},          {u"S,f.txt", u"Datafile Search f.txt"},
        {u"O,f.txt", u"Datafile Open f.txt"}, {u"M", u"Datafile Move "},
        {u"C", u"Datafile Close "},          {u"D,x", u"Datafile Delete x"},
        {u"o,x", u"Datafile Search x"},
    };
    for (const auto &[text, name] : dataFiles)
        EXPECT_EQ(CDatafile(QString::fromUtf16(text)).GetName(), QString::fromUtf16(name));
}

TEST(NodeKinds, TableNameExpandsItsOperation)
{
    // The name expands @OP to the value FakeVariables holds for OP, and G reads as Get.
    testing_support::FakeVariables variables;
    variables.set(u"OP"_qs, u"Get"_qs);
    EXPECT_EQ(CTable(u"T,@OP"_qs).GetName(), u"Table Get"_qs);
    EXPECT_EQ(CTable(u"T,Put"_qs).GetName(), u"Table Put"_qs);
    EXPECT_EQ(CTable(u"T,G"_qs).GetName(), u"Table Get"_qs);
}

class FakeEditor : public BaseSeqEditor {
public:
    // Records the type and text it was shown, hands back the configured ones, and reports the
    // configured answer.
    bool EditBaseSeq(int &type, QString &text) override
    {
        m_seen = {type, text};
        type = m_type;
        text = m_text;
        return m_accept;
    }
    bool m_accept = true;
    int m_type = 8;
    QString m_text;
    std::pair<int, QString> m_seen;
};

TEST(NodeKinds, GenericEditTakesBackTypeAndTextOnOk)
{
    CSeq delay{u"0.5"_qs};
    delay.SetType(NODE_DELAY);
    delay.SetError(true);
    // With no editor lent, Edit fails and the node keeps its text and error flag.
    EXPECT_FALSE(delay.Edit(nullptr)); // no dialog installed

    FakeEditor editor;
    platform::ServiceRegistration installed = platform::Service<model::BaseSeqEditor>::Lend(editor);
    editor.m_accept = false;
    editor.m_text = u"9"_qs;
    EXPECT_FALSE(delay.Edit(nullptr));
    // The editor is shown the node's current type and text.
    EXPECT_EQ(editor.m_seen, (std::pair<int, QString>{NODE_DELAY, u"0.5"_qs}));
    EXPECT_EQ(delay.GetText(), u"0.5"_qs);
    // A rejected edit leaves both the text and the error flag as they were.
    EXPECT_TRUE(delay.HasError());

    editor.m_accept = true;
    editor.m_type = NODE_VAR; // the code changes, the class does not
    // An accepted edit copies in the text and type and clears the error. The object is still a
    // CSeq, so it does not become a variable node.
    EXPECT_TRUE(delay.Edit(nullptr));
    EXPECT_EQ(delay.GetText(), u"9"_qs);
    EXPECT_EQ(delay.Type(), NODE_VAR);
    EXPECT_FALSE(delay.HasError());
    EXPECT_EQ(AsVarNode(&delay), nullptr);

    // Update succeeds with no editor lent at all.
    CUpdate update{QString()};
    EXPECT_TRUE(update.Edit(nullptr));
}

// The kinds with dialogs of their own change nothing while no dialog is installed.
TEST(NodeKinds, OwnDialogsNeedTheInstalledEditor)
{
    CRoot root{u"Root,S,,12,0.00"_qs};
    COutput output{u"+0x200,F"_qs};
    CLabel label{u"L1"_qs};
    for (CItem *node : std::initializer_list<CItem *>{&root, &output, &label}) {
        // Each of these kinds fails to edit without its dialog and leaves the error flag set.
        node->SetError(true);
        EXPECT_FALSE(node->Edit(nullptr));
        EXPECT_TRUE(node->HasError());
    }
    // Auto-execute follows the fourth field: 12 turns it on, while 0 and a non-number leave it
    // off.
    EXPECT_TRUE(root.GetAutoExecute());
    EXPECT_FALSE(CRoot{u"Root,S,,0,0.00"_qs}.GetAutoExecute());
    EXPECT_FALSE(CRoot{u"Root,S,,x,0.00"_qs}.GetAutoExecute());

    // Wait Input is drawn unless its error flag is set.
    NullPreviewPainter painter;
    CInput input{u"+0x000"_qs};
    EXPECT_TRUE(input.Draw(painter, nullptr, false));
    input.SetError(true);
    EXPECT_FALSE(input.Draw(painter, nullptr, false));

    // A label typed in the tree is one field, quoted when it holds a comma.
    EXPECT_TRUE(label.CanEditLabel());
    // The comma would split the field, so the label is stored in quotes, and the name shows it
    // quoted as well.
    label.SetLabel(u"a,b"_qs);
    EXPECT_EQ(label.GetText(), u"\"a,b\""_qs);
    EXPECT_EQ(label.GetName(), u"\"a,b\""_qs);
}

TEST(NodeKinds, BaseDefaults)
{
    CSeq seq;
    // A default-built CSeq has type -1, empty text and the base answers for every query.
    EXPECT_EQ(seq.Type(), -1);
    EXPECT_EQ(seq.GetText(), QString());
    EXPECT_FALSE(seq.HasError());
    EXPECT_EQ(seq.GetName(), u"Sequence"_qs);
    EXPECT_EQ(seq.GetKeyword(), u"Sequence"_qs);
    EXPECT_EQ(seq.UpdateContextMenu().popup, 0);
    EXPECT_FALSE(seq.UpdateContextMenu().alignEnabled);
    EXPECT_TRUE(seq.NextIteration());
    EXPECT_TRUE(seq.Evaluate(nullptr));
    EXPECT_FALSE(seq.GetAutoExecute());
    EXPECT_FALSE(seq.GetRect());
    EXPECT_FALSE(seq.CanEditLabel());

    // A variable's text is its name, its value and further fields. A quoted value keeps its
    // quotes, and SetLabel replaces only the name field.
    CVar variable{u"NAME,\"a,b\",S,srv|t!i"_qs};
    EXPECT_EQ(variable.GetValue(), u"\"a,b\""_qs);
    EXPECT_EQ(variable.UpdateContextMenu().popup, 1);
    QString label, value;
    EXPECT_TRUE(variable.GetPrompt(label, value));
    EXPECT_EQ(label, u"NAME"_qs);
    variable.SetLabel(u"OTHER"_qs);
    EXPECT_EQ(variable.GetText(), u"OTHER,\"a,b\",S,srv|t!i"_qs);
}

} // namespace
