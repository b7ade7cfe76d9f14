/*
 * Describes each job node kind in a table looked up by type code, creates the node object for a
 * type, and implements the flow, I/O, variable and data nodes built on CKindNode. An Edit reads
 * the parameter string into fields, runs the dialog of an installed NodeEditor, TransferNodeEditor
 * or DataNodeEditor, and on OK writes the whole string back and clears the error flag. Without the
 * service, or on Cancel, the edit returns false and changes nothing. The graphic kinds come from
 * an installed GraphicNodeFactory when there is one. Draw of the Input, Table and Buffer nodes
 * does work at preview time, setting variables and reporting problems to the document.
 */
#include "model/node_kinds.h"

#include "model/data_nodes.h"
#include "model/fields.h"
#include "model/io_conditions.h"
#include "model/kavel_doc.h"
#include "model/kavel_tree.h"
#include "model/mark_nodes.h"
#include "model/node_editor.h"
#include "model/transfer_nodes.h"
#include "model/variable_lookup.h"
#include "model/variables.h"
#include "platform/service.h"
#include "platform/user_dialogs.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace model {

namespace {

// One entry per type that CreateNode makes, found by a linear search in FindNodeKind. The
// CKindNode constructor needs an entry for its type, so a new kind needs an entry here, a larger
// array size and a case in CreateNode. Entries whose image is kFolderImage take their icon from
// CSeq.
constexpr std::array<NodeKindInfo, 23> kKinds{{
    {NODE_ROOT, u"CRoot", u"#task", kFolderImage, 0, nullptr, u"Root,S,,0,0.00", true, 2199},
    {NODE_MARK_TEXT, u"CMarkText", u"mark_text", 2, 2064, u"Mark Text", nullptr, false, 2167},
    {NODE_MARK_LOGO, u"CMarkLogo", u"mark_logo", 3, 2065, u"Mark Logo", nullptr, false, 2232},
    {NODE_PATH_THRU, u"CPathThru", u"path", 4, 2068, u"Path", nullptr, false, 2184},
    {NODE_IF, u"CIfNode", u"if_node", 8, 2060, u"If Node", u"I,0x000", true, 2132},
    {NODE_OUTPUT, u"COutput", u"output", 6, 2067, u"Output", u"+0x200,F", false, 2179},
    {NODE_INPUT, u"CInput", u"wait", 5, 2061, u"Input", u"+0x000", false, 2141},
    {NODE_DELAY, u"CDelay", u"delay", 7, 2057, u"Delay", u"0.1", false, 2114},
    {NODE_MATRIX, u"CMatrix", u"matrix", 10, 2063, u"Matrix Node", u"2,2,1.0,1.0,0", true, 2172},
    {NODE_GET_VAR, u"CGetVar", u"get_var", 11, 2058, u"Get Variable", u"", false, 2226},
    {NODE_PUT_VAR, u"CPutVar", u"put_var", 9, 2069, u"Put Variable", u"@,D,*", false, 2198},
    {NODE_TABLE, u"CTable", u"table", 14, 2071, u"Table", u"", false, 2216},
    {NODE_BUFFER, u"CBuffer", u"buffer", 13, 2055, u"Buffer", u"G", false, 2082},
    {NODE_DATAFILE, u"CDatafile", u"data_file", 15, 2056, u"Datafile", u"S", false, 2095},
    {NODE_BACKGROUND, u"CBackNode", u"#task", kFolderImage, 2054, u"Background", u"", true, 2080},
    {NODE_GOTO, u"CGoto", u"goto", 18, 2059, u"Goto", u"", false, 2228},
    {NODE_LABEL, u"CLabel", u":", 19, 2062, u"Label", u"", false, 2143},
    {NODE_CALL, u"CCall", u"call", 20, 32827, nullptr, u"", false, 209},
    {NODE_UPDATE, u"CUpdate", u"update", 21, 2072, u"Update View", u"", false, 0},
    {NODE_SAY, u"CSay", u"Say", 22, 2070, u"Say", u"Text", false, 2203},
    {NODE_MARK_2D, u"CMark2d", u":", 23, 2066, u"Mark 2D",
     u"AUTO,BEST,abc,0.04,0.000,1.0,1.0,0.0,0.0,0.0,F,", false, 2149},
    {NODE_VAR_ROOT, u"CVarRoot", u"#variables", kFolderImage, 0, nullptr, u"Variable", true, 0},
    {NODE_VAR, u"CVar", u"string", 16, 2073, u"New Variable...", nullptr, false, 2219},
}};

// Runs the node's dialog over its fields; on OK the whole parameter string is written back
// and the error mark cleared.
template <typename Fields>
bool editTransferNode(CItem &node, Fields (*read)(QStringView), QString (*write)(const Fields &),
                      bool (TransferNodeEditor::*edit)(Fields &))
{
    // On Cancel or with no editor installed the node's text and error flag stay as they were; the
    // dialog is reached through the member pointer `edit`.
    Fields fields = read(node.GetText());
    const std::shared_ptr<TransferNodeEditor> editor = platform::Service<TransferNodeEditor>::Get();
    if (!editor || !(editor.get()->*edit)(fields))
        return false;
    node.SetText(write(fields));
    node.SetError(false);
    return true;
}

// Same steps as editTransferNode, but through the installed DataNodeEditor.
template <typename Fields>
bool editDataNode(CItem &node, Fields (*read)(QStringView), QString (*write)(const Fields &),
                  bool (DataNodeEditor::*edit)(Fields &))
{
    Fields fields = read(node.GetText());
    const std::shared_ptr<DataNodeEditor> editor = platform::Service<DataNodeEditor>::Get();
    if (!editor || !(editor.get()->*edit)(fields))
        return false;
    node.SetText(write(fields));
    node.SetError(false);
    return true;
}

// What a node's preview could not do goes to the preview, which shows it after its drawing.
void reportProblems(CKavelDoc *doc, const platform::UserMessages &problems)
{
    // With no document the problems are dropped.
    if (doc)
        doc->ReportPreviewProblems(problems);
}

// Runs `edit` with the installed node editor; on OK stores `write`'s parameter string and
// clears the error flag.
template <typename Edit, typename Write>
bool editWith(CItem &item, Edit edit, Write write)
{
    // `edit` fills locals captured by the caller's lambdas, and `write` runs only after the dialog
    // returned OK, so it always builds the string from the edited values.
    const std::shared_ptr<NodeEditor> editor = platform::Service<NodeEditor>::Get();
    if (!editor || !edit(*editor))
        return false;
    item.SetText(write());
    item.SetError(false);
    return true;
}

// The edit of a node whose dialog shows its whole parameter string as one text.
template <typename Method>
bool editWholeText(CItem &item, Method method)
{
    // The dialog edits a copy of the text, and on OK that text is stored as it is, without
    // splitting it into fields.
    QString text = item.GetText();
    return editWith(item, [&](NodeEditor &e) { return (e.*method)(text); }, [&] { return text; });
}

// The edit of a node whose dialog shows field 0 alone.
template <typename Method>
bool editFirstField(CItem &item, const QString &field, Method method)
{
    // On OK the text becomes the edited value as its only field, so any fields after field 0 are
    // dropped.
    QString value = field;
    return editWith(item, [&](NodeEditor &e) { return (e.*method)(value); }, [&] { return JoinFields({value}); });
}

} // namespace

std::span<const NodeKindInfo> NodeKinds()
{
    // A span over the static table, valid for the life of the program.
    return kKinds;
}

const NodeKindInfo *FindNodeKind(int type)
{
    // Returns nullptr for a type with no entry.
    const auto it = std::find_if(kKinds.begin(), kKinds.end(),
                                 [type](const NodeKindInfo &kind) { return kind.type == type; });
    return it == kKinds.end() ? nullptr : &*it;
}

std::unique_ptr<CItem> CreateNode(int type, const QString &text)
{
    // The factory is asked only for the four graphic types. When none is installed or it returns
    // nullptr, the plain node from the switch below is made; any type outside the switch gives
    // nullptr.
    if (type == NODE_MARK_TEXT || type == NODE_MARK_LOGO || type == NODE_PATH_THRU || type == NODE_MARK_2D) {
        if (const auto factory = platform::Service<GraphicNodeFactory>::Get())
            if (std::unique_ptr<CItem> node = factory->Create(type, text))
                return node;
    }
    switch (type) {
    case NODE_ROOT: return std::make_unique<CRoot>(text);
    case NODE_MARK_TEXT: return std::make_unique<CMarkText>(text);
    case NODE_MARK_LOGO: return std::make_unique<CMarkLogo>(text);
    case NODE_PATH_THRU: return std::make_unique<CPathThru>(text);
    case NODE_IF: return std::make_unique<CIfNode>(text);
    case NODE_OUTPUT: return std::make_unique<COutput>(text);
    case NODE_INPUT: return std::make_unique<CInput>(text);
    case NODE_DELAY: return std::make_unique<CDelay>(text);
    case NODE_MATRIX: return std::make_unique<CMatrix>(text);
    case NODE_GET_VAR: return std::make_unique<CGetVar>(text);
    case NODE_PUT_VAR: return std::make_unique<CPutVar>(text);
    case NODE_TABLE: return std::make_unique<CTable>(text);
    case NODE_BUFFER: return std::make_unique<CBuffer>(text);
    case NODE_DATAFILE: return std::make_unique<CDatafile>(text);
    case NODE_BACKGROUND: return std::make_unique<CBackNode>(text);
    case NODE_GOTO: return std::make_unique<CGoto>(text);
    case NODE_LABEL: return std::make_unique<CLabel>(text);
    case NODE_CALL: return std::make_unique<CCall>(text);
    case NODE_UPDATE: return std::make_unique<CUpdate>(text);
    case NODE_SAY: return std::make_unique<CSay>(text);
    case NODE_MARK_2D: return std::make_unique<CMark2d>(text);
    case NODE_VAR_ROOT: return std::make_unique<CVarRoot>(text);
    case NODE_VAR: return std::make_unique<CVar>(text);
    default: return nullptr;
    }
}

// FindNodeKind is dereferenced without a check, so `type` must have an entry in kKinds; m_kind
// then refers into that static table for the node's life.
CKindNode::CKindNode(NodeType type, QString text) : CSeq(std::move(text)), m_kind(*FindNodeKind(type))
{
    SetType(type);
}

int CKindNode::GetImage(bool expanded) const
{
    // Folder kinds use CSeq's expanded or collapsed icon; the others show kErrorImage while the
    // error flag is set.
    if (m_kind.image == kFolderImage)
        return CSeq::GetImage(expanded);
    return HasError() ? kErrorImage : m_kind.image;
}

QString CKindNode::GetKeyword()
{
    // The keyword comes from the table; CIfNode replaces it by branch.
    return QString::fromUtf16(m_kind.keyword);
}

CRoot::CRoot(QString text) : CKindNode(NODE_ROOT, std::move(text)) {}

QString CRoot::GetName()
{
    // With an empty field 0 this read rewrites the node: "Root" becomes field 0 and fields 1 to 4
    // are kept, so ",S,,0,0.00" turns into "Root,S,,0,0.00".
    const QString name = Field(0);
    if (!name.isEmpty())
        return name;
    const QString text = GetText();
    const QString f1 = GetField(text, 1), f2 = GetField(text, 2), f3 = GetField(text, 3),
                  f4 = GetField(text, 4);
    SetText(JoinFields({u"Root", f1, f2, f3, f4}));
    return QStringLiteral("Root");
}

bool CRoot::Edit(CKavelTree *)
{
    const QString text = GetText();
    RootFields fields = ReadRootFields(text);
    // The original text goes to WriteRootFields so that the name in field 0 survives the edit.
    return editWith(*this, [&](NodeEditor &e) { return e.EditRoot(fields); },
                    [&] { return WriteRootFields(text, fields); });
}

bool CRoot::GetAutoExecute()
{
    return ReadAutoExecute(Field(3));
}

// The parent is the stored member, set only through SetParentItem and not looked up in the tree.
TreeItem CRoot::GetParentItem() const
{
    return m_hParentItem;
}

void CRoot::SetParentItem(TreeItem item)
{
    m_hParentItem = item;
}

CIfNode::CIfNode(QString text) : CKindNode(NODE_IF, std::move(text)) {}

QString CIfNode::GetName()
{
    // Field 2 selects the name, so with field 2 "F" and field 1 "x" the name is "Else If x".
    switch (GetBranch()) {
    case Branch::ElseIf: return QStringLiteral("Else If ") + Field(1);
    case Branch::Else: return QStringLiteral("Else");
    case Branch::If: break;
    }
    return QStringLiteral("If ") + Field(1);
}

bool CIfNode::Edit(CKavelTree *)
{
    IfFields fields = ReadIfFields(GetText());
    return editWith(*this, [&](NodeEditor &e) { return e.EditIf(fields); }, [&] { return WriteIfFields(fields); });
}

QString CIfNode::GetKeyword()
{
    switch (GetBranch()) {
    case Branch::ElseIf: return QStringLiteral("else_if");
    case Branch::Else: return QStringLiteral("else");
    case Branch::If: break;
    }
    return QStringLiteral("if_node");
}

CIfNode::Branch CIfNode::GetBranch() const
{
    // Any letter other than 'F' or 'E', including an empty field or a lowercase letter, means a
    // plain If.
    const QChar letter = FirstLetter(Field(2));
    if (letter == u'F')
        return Branch::ElseIf;
    if (letter == u'E')
        return Branch::Else;
    return Branch::If;
}

TreeItem CIfNode::GetParentItem() const
{
    return m_hParentItem;
}

void CIfNode::SetParentItem(TreeItem item)
{
    m_hParentItem = item;
}

COutput::COutput(QString text) : CKindNode(NODE_OUTPUT, std::move(text)) {}

QString COutput::GetName()
{
    return QStringLiteral("Output ") + Field(0);
}

bool COutput::Edit(CKavelTree *)
{
    OutputFields fields = ReadOutputFields(GetText());
    return editWith(*this, [&](NodeEditor &e) { return e.EditOutput(fields); },
                    [&] { return WriteOutputFields(fields); });
}

CInput::CInput(QString text) : CKindNode(NODE_INPUT, std::move(text)) {}

QString CInput::GetName()
{
    return QStringLiteral("Wait Input ") + Field(0);
}

bool CInput::Draw(PreviewPainter &, CKavelDoc *, bool)
{
    // A node flagged with an error skips evaluation and returns false; otherwise the condition is
    // evaluated from the whole text with 0 and 0, its result unused, and the draw returns true.
    if (HasError())
        return false;
    EvalInputCondition(GetText(), 0, 0);
    return true;
}

bool CInput::Edit(CKavelTree *)
{
    InputFields fields = ReadInputFields(GetText());
    return editWith(*this, [&](NodeEditor &e) { return e.EditInput(fields); },
                    [&] { return WriteInputFields(fields); });
}

CDelay::CDelay(QString text) : CKindNode(NODE_DELAY, std::move(text)) {}

QString CDelay::GetName()
{
    return QStringLiteral("Delay ") + Field(0);
}

bool CDelay::Edit(CKavelTree *)
{
    return editWholeText(*this, &NodeEditor::EditDelay);
}

CMatrix::CMatrix(QString text) : CKindNode(NODE_MATRIX, std::move(text)) {}

QString CMatrix::GetName()
{
    return QStringLiteral("Matrix");
}

bool CMatrix::Edit(CKavelTree *)
{
    MatrixFields fields = ReadMatrixFields(GetText());
    return editWith(*this, [&](NodeEditor &e) { return e.EditMatrix(fields); },
                    [&] { return WriteMatrixFields(fields); });
}

CGetVar::CGetVar(QString text) : CKindNode(NODE_GET_VAR, std::move(text)) {}

QString CGetVar::GetName()
{
    return QStringLiteral("Get Variable ") + Field(0);
}

bool CGetVar::Edit(CKavelTree *)
{
    return editTransferNode(*this, ReadGetVarFields, WriteGetVarFields, &TransferNodeEditor::EditGetVar);
}

void CGetVar::SetDataText(const QString &text)
{
    // The variable named in field 0 receives the value only when it resolves to an entry. A lookup
    // error sets the error flag, which this method never clears, and the messages are shown at
    // once instead of going to the preview.
    int error = 0;
    platform::UserMessages messages;
    if (const TreeItem variable = GetVarField(GetText(), 0, error, messages); variable.IsEntry())
        SetVariableValue(variable, text);
    if (error != 0)
        SetError(true);
    platform::ShowMessages(messages);
}

bool CGetVar::GetPrompt(QString &, QString &) const
{
    // A Get Variable node offers no prompt, whatever its fields hold.
    return false;
}

CPutVar::CPutVar(QString text) : CKindNode(NODE_PUT_VAR, std::move(text)) {}

QString CPutVar::GetName()
{
    return QStringLiteral("Put Var ") + Field(0);
}

bool CPutVar::Edit(CKavelTree *)
{
    return editTransferNode(*this, ReadPutVarFields, WritePutVarFields, &TransferNodeEditor::EditPutVar);
}

CTable::CTable(QString text) : CKindNode(NODE_TABLE, std::move(text)) {}

QString CTable::GetName()
{
    // The expanded field 1 starting with 'G' means Get; anything else, including an empty field or
    // a lowercase 'g', means Put.
    return ExpandField(GetText(), 1).startsWith(u'G') ? QStringLiteral("Table Get")
                                                      : QStringLiteral("Table Put");
}

bool CTable::Edit(CKavelTree *)
{
    return editDataNode(*this, ReadTableFields, WriteTableFields, &DataNodeEditor::EditTable);
}

bool CTable::Draw(PreviewPainter &, CKavelDoc *doc, bool)
{
    // An erroneous node fails the draw; with no DataNodeSources installed the draw succeeds
    // without doing anything.
    if (HasError())
        return false;
    const std::shared_ptr<DataNodeSources> sources = platform::Service<DataNodeSources>::Get();
    if (!sources)
        return true;
    const QString text = GetText();
    const QString name = ExpandField(text, 0);
    platform::UserMessages messages;
    const int columns = sources->TableColumnCount(name, messages);
    // For a Get the key comes from the expanded field 2; for a Put only the column count is asked
    // for, and its messages still reach the preview.
    if (ExpandField(text, 1).startsWith(u'G')) {
        std::vector<TreeItem> variables;
        int error = 0;
        // Column i takes the variable named in field i + 2, starting at column 1: with 4 columns,
        // fields 3, 4 and 5 are read. A failed lookup sets the error flag, yet the draw still
        // returns true.
        for (int column = 1; column < columns; ++column)
            variables.push_back(GetVarField(text, column + 2, error, messages));
        if (error != 0)
            SetError(true);
        sources->TableGetByKey(name, ExpandField(text, 2), variables, messages);
    }
    reportProblems(doc, messages);
    return true;
}

CBuffer::CBuffer(QString text) : CKindNode(NODE_BUFFER, std::move(text)) {}

QString CBuffer::GetName()
{
    return QStringLiteral("Buffer");
}

bool CBuffer::Edit(CKavelTree *)
{
    return editDataNode(*this, ReadBufferFields, WriteBufferFields, &DataNodeEditor::EditBuffer);
}

bool CBuffer::Draw(PreviewPainter &, CKavelDoc *doc, bool)
{
    const std::shared_ptr<DataNodeSources> sources = platform::Service<DataNodeSources>::Get();
    const QChar letter = FirstLetter(Field(0));
    const bool get = letter == u'G' || letter == u'g';
    // PeekBufferRecord is passed false only for a lowercase 'g'. With no DataNodeSources or no
    // record the error flag is set and the draw fails.
    const std::optional<QStringList> record = sources ? sources->PeekBufferRecord(letter != u'g') : std::nullopt;
    if (!record) {
        SetError(true);
        return false;
    }
    if (get) {
        const QString text = GetText();
        platform::UserMessages messages;
        int error = 0;
        // Record column i goes to the variable named in field i + 2: a record of 3 values fills
        // the variables of fields 2, 3 and 4, and fields that resolve to no entry are passed over.
        for (qsizetype column = 0; column < record->size(); ++column)
            if (const TreeItem variable = GetVarField(text, int(column) + 2, error, messages); variable.IsEntry())
                SetVariableValue(variable, record->at(column));
        if (error != 0) {
            // A field that names no variable is reported once, until the node is edited.
            if (!HasError())
                reportProblems(doc, messages);
            SetError(true);
            return false;
        }
    }
    // A successful draw clears the error flag, including one left by an earlier failed draw.
    SetError(false);
    return true;
}

CDatafile::CDatafile(QString text) : CKindNode(NODE_DATAFILE, std::move(text)) {}

QString CDatafile::GetName()
{
    const char16_t *operation = u"Search";
    // The first letter of field 0 picks the operation, and any other letter or an empty field
    // reads as Search: "O" with field 1 "jobs" gives "Datafile Open jobs".
    switch (FirstLetter(Field(0)).unicode()) {
    case u'O': operation = u"Open"; break;
    case u'M': operation = u"Move"; break;
    case u'C': operation = u"Close"; break;
    case u'D': operation = u"Delete"; break;
    default: break;
    }
    return QStringLiteral("Datafile ") + QString::fromUtf16(operation) + u' ' + Field(1);
}

bool CDatafile::Edit(CKavelTree *)
{
    return editTransferNode(*this, ReadDatafileFields, WriteDatafileFields, &TransferNodeEditor::EditDatafile);
}

CBackNode::CBackNode(QString text) : CKindNode(NODE_BACKGROUND, std::move(text)) {}

QString CBackNode::GetName()
{
    return QStringLiteral("Background");
}

bool CBackNode::Edit(CKavelTree *)
{
    // The dialog edits only the auto-execute flag, and the text is rebuilt from it with field 0
    // "Back".
    bool autoExecute = ReadBackgroundAutoExecute(GetText());
    return editWith(*this, [&](NodeEditor &e) { return e.EditBackground(autoExecute); },
                    [&] { return WriteBackgroundFields(autoExecute); });
}

CGoto::CGoto(QString text) : CKindNode(NODE_GOTO, std::move(text)) {}

QString CGoto::GetName()
{
    return QStringLiteral("Goto :") + Field(0);
}

bool CGoto::Edit(CKavelTree *tree)
{
    // Labels are offered only when a tree is given, and otherwise the list is empty; on OK the
    // text becomes the chosen label as its only field.
    const QStringList labels = tree ? tree->ListLabels(GetTreeItem()) : QStringList();
    QString label = Field(0);
    return editWith(*this, [&](NodeEditor &e) { return e.EditGoto(label, labels); },
                    [&] { return JoinFields({label}); });
}

CLabel::CLabel(QString text) : CKindNode(NODE_LABEL, std::move(text)) {}

QString CLabel::GetName()
{
    return Field(0);
}

bool CLabel::Edit(CKavelTree *)
{
    return editFirstField(*this, Field(0), &NodeEditor::EditLabel);
}

bool CLabel::CanEditLabel() const
{
    return true;
}

void CLabel::SetLabel(const QString &label)
{
    // The whole text becomes the typed label as its only field.
    SetText(JoinFields({label}));
}

CCall::CCall(QString text) : CKindNode(NODE_CALL, std::move(text)) {}

QString CCall::GetName()
{
    return QStringLiteral("Call ") + Field(0);
}

bool CCall::Edit(CKavelTree *)
{
    return editFirstField(*this, Field(0), &NodeEditor::EditCall);
}

CUpdate::CUpdate(QString text) : CKindNode(NODE_UPDATE, std::move(text)) {}

QString CUpdate::GetName()
{
    return QStringLiteral("Update View");
}

bool CUpdate::Edit(CKavelTree *)
{
    // An Update node has no dialog: the edit reports OK without touching the text or the error
    // flag.
    return true;
}

CSay::CSay(QString text) : CKindNode(NODE_SAY, std::move(text)) {}

QString CSay::GetName()
{
    return QStringLiteral("Say ") + Field(0);
}

bool CSay::Edit(CKavelTree *)
{
    return editWholeText(*this, &NodeEditor::EditSay);
}

} // namespace model
