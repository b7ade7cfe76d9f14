/*
 * Implements the four graphic node kinds on a shared CGraphicNode that rewrites the node's
 * parameter string through a field layout. Each change reads all of the layout's fields, alters
 * some and joins them back with SetText, so a string with fewer fields comes back padded. The
 * shared slots for rotate and position use the layout's field numbers and defer to CKindNode when
 * the layout lacks that field, and the edit dialogs come from the MarkEditor service.
 */
#include "model/mark_nodes.h"

#include "model/expression.h"
#include "model/fields.h"
#include "model/fixed16.h"
#include "model/kavel_doc.h"
#include "model/mark_editor.h"
#include "platform/service.h"

namespace model {

CGraphicNode::CGraphicNode(NodeType type, QString text, const MarkFieldLayout &layout)
    : CKindNode(type, std::move(text)), m_layout(layout)
{
}

// ReplaceMarkField keeps the whole field count; all four layouts give W and Z numbers of 0 or
// more, so SetW and SetZ always name a real field.
void CGraphicNode::SetMarkField(int n, const QString &value)
{
    SetText(ReplaceMarkField(GetText(), m_layout.count, n, value));
}

// On OK the joined fields replace the text and the node's error flag is cleared; with no editor
// installed or on Cancel the text stays as it was and false is returned.
bool CGraphicNode::EditFields(CKavelTree *tree, bool (MarkEditor::*edit)(QStringList &, CKavelTree *))
{
    const std::shared_ptr<MarkEditor> editor = platform::Service<MarkEditor>::Get();
    QStringList fields = ReadMarkFields(GetText(), m_layout.count);
    if (!editor || !(editor.get()->*edit)(fields, tree))
        return false;
    SetText(JoinMarkFields(fields));
    SetError(false);
    return true;
}

bool CGraphicNode::RotateStep(bool backward)
{
    // Path Thru has no rotate field and falls back to the base behaviour.
    if (m_layout.rotate < 0)
        return CKindNode::RotateStep(backward);
    SetMarkField(m_layout.rotate, StepRotation(Field(m_layout.rotate), backward));
    return true;
}

bool CGraphicNode::GetPosition(CKavelDoc *doc, QPoint &point)
{
    if (!m_layout.positionSlots)
        return CKindNode::GetPosition(doc, point);
    // The X and Y fields hold text coordinates, which the document converts to machine units.
    point = QPoint(doc->TextToMachineX(Field(m_layout.x)), doc->TextToMachineY(Field(m_layout.y)));
    return true;
}

void CGraphicNode::SetPosition(CKavelDoc *doc, QPoint machinePoint)
{
    if (!m_layout.positionSlots)
        return;
    // Reading the full count pads a short string, so the X and Y slots exist before they are
    // written.
    QStringList fields = ReadMarkFields(GetText(), m_layout.count);
    fields[m_layout.x] = doc->MachineToTextX(machinePoint.x());
    fields[m_layout.y] = doc->MachineToTextY(machinePoint.y());
    SetText(JoinMarkFields(fields));
}

void CGraphicNode::SetW(const QString &w)
{
    SetMarkField(m_layout.w, w);
}

void CGraphicNode::SetZ(const QString &z)
{
    SetMarkField(m_layout.z, z);
}

// --- Mark Text --------------------------------------------------------------------------------

CMarkText::CMarkText(QString text) : CGraphicNode(NODE_MARK_TEXT, std::move(text), kMarkTextLayout) {}

QString CMarkText::GetName()
{
    return QStringLiteral("Mark ") + Field(TEXT_FIELD_TEXT);
}

bool CMarkText::Edit(CKavelTree *tree)
{
    return EditFields(tree, &MarkEditor::EditMarkText);
}

ContextMenuChoice CMarkText::UpdateContextMenu() const
{
    return {0, true};
}

void CMarkText::SetDataText(const QString &text)
{
    SetMarkField(TEXT_FIELD_TEXT, text);
}

bool CMarkText::GetPrompt(QString &label, QString &value) const
{
    // Only a Prompt source ('P') gives a prompt; any other source leaves label and value
    // untouched.
    if (FirstLetter(Field(TEXT_FIELD_SOURCE)) != u'P')
        return false;
    value = Field(TEXT_FIELD_TEXT);
    label = ExpandField(GetText(), TEXT_FIELD_FORMAT);
    return true;
}

void CMarkText::SetHeight(const QString &height)
{
    SetMarkField(TEXT_FIELD_HEIGHT, height);
}

void CMarkText::SetFont(const QString &font)
{
    SetMarkField(TEXT_FIELD_FONT, font);
}

// X, Y and Justify change in one rewrite, so SetText is called once.
bool CMarkText::SetPositionJustify(CKavelDoc *doc, QPoint machinePoint, int justification)
{
    QStringList fields = ReadMarkFields(GetText(), TEXT_FIELD_COUNT);
    fields[TEXT_FIELD_X] = doc->MachineToTextX(machinePoint.x());
    fields[TEXT_FIELD_Y] = doc->MachineToTextY(machinePoint.y());
    fields[TEXT_FIELD_JUSTIFY] = JustifyText(justification);
    SetText(JoinMarkFields(fields));
    return true;
}

bool CMarkText::GetRotationSlope(double &slope)
{
    return RotationSlope(ParseFixed(Field(TEXT_FIELD_ROTATE)), slope);
}

QString CMarkText::GetDefaultParams(const CKavelDoc &doc)
{
    const QPoint insert = doc.InsertPoint();
    // Fourteen fields: the No Mark field is left off and reads empty, the value the dialogs write
    // for a node that is marked.
    return JoinFields({doc.GetFont(), u"abc", doc.GetHeight(), u"1.0", doc.MachineToTextX(insert.x()),
                       doc.MachineToTextY(insert.y()), u"0.0", u"0.0", u"0.0", u"0.0", u"L", u"F", u"", u"0.0"});
}

// --- Mark Logo --------------------------------------------------------------------------------

CMarkLogo::CMarkLogo(QString text) : CGraphicNode(NODE_MARK_LOGO, std::move(text), kMarkLogoLayout) {}

QString CMarkLogo::GetName()
{
    return QStringLiteral("Logo ") + Field(LOGO_FIELD_NAME);
}

bool CMarkLogo::Edit(CKavelTree *tree)
{
    return EditFields(tree, &MarkEditor::EditMarkLogo);
}

ContextMenuChoice CMarkLogo::UpdateContextMenu() const
{
    return {0, true};
}

bool CMarkLogo::GetRotationSlope(double &slope)
{
    int error = 0;
    EvalContext context;
    context.showMessages = false;
    // The logo's rotation goes through GetNumber with messages turned off and its error count
    // ignored, whereas Mark Text parses its field directly with ParseFixed.
    return RotationSlope(GetNumber(GetText(), LOGO_FIELD_ROTATE, error, context), slope);
}

// --- Path Thru --------------------------------------------------------------------------------

CPathThru::CPathThru(QString text) : CGraphicNode(NODE_PATH_THRU, std::move(text), kPathThruLayout) {}

QString CPathThru::GetName()
{
    return QStringLiteral("Path Thru");
}

bool CPathThru::Edit(CKavelTree *tree)
{
    return EditFields(tree, &MarkEditor::EditPathThru);
}

QString CPathThru::GetDefaultParams(const CKavelDoc &doc)
{
    const QPoint insert = doc.InsertPoint();
    return JoinFields({doc.MachineToTextX(insert.x()), doc.MachineToTextY(insert.y()), u"0.0", u"0.0"});
}

// --- Mark 2D ----------------------------------------------------------------------------------

CMark2d::CMark2d(QString text) : CGraphicNode(NODE_MARK_2D, std::move(text), kMark2dLayout) {}

QString CMark2d::GetName()
{
    return QStringLiteral("Mark 2D ") + Field(MARK2D_FIELD_TEXT);
}

bool CMark2d::Edit(CKavelTree *tree)
{
    return EditFields(tree, &MarkEditor::EditMark2d);
}

bool CMark2d::CanEditLabel() const
{
    return true;
}

// Renaming the label in the tree rewrites the symbol's data text, the same field SetDataText
// writes.
void CMark2d::SetLabel(const QString &label)
{
    SetMarkField(MARK2D_FIELD_TEXT, label);
}

void CMark2d::SetDataText(const QString &text)
{
    SetMarkField(MARK2D_FIELD_TEXT, text);
}

bool CMark2d::GetPrompt(QString &label, QString &value) const
{
    if (FirstLetter(Field(MARK2D_FIELD_SOURCE)) != u'P')
        return false;
    value = Field(MARK2D_FIELD_TEXT);
    label = ExpandField(GetText(), MARK2D_FIELD_FORMAT);
    return true;
}

} // namespace model
