/*
 * Gives job-tree items their default behaviour. CItem holds a type code and a parameter string,
 * and the string is guarded by a mutex. CSeq answers the preview, tracking and editing calls with
 * neutral results that node kinds can override. The type tests at the end classify items by type
 * code, and two of them also check the item's class.
 */
#include "model/item.h"

#include "model/fields.h"
#include "model/node_types.h"

#include "platform/service.h"

namespace model {

CItem::CItem(int type, QString text) : m_type(type), m_text(std::move(text)) {}

CItem::~CItem() = default;

bool CItem::Edit(CKavelTree *)
{
    return false;
}

bool CItem::CanEditLabel() const
{
    return false;
}

void CItem::SetLabel(const QString &) {}

TreeItem CItem::GetParentItem() const
{
    return {};
}

void CItem::SetParentItem(TreeItem) {}

int CItem::GetImage(bool expanded) const
{
    return expanded ? 1 : 0;
}

QString CItem::GetName()
{
    // The variables root is shown as "Variable"; every other item as "Item".
    return m_type == NODE_VAR_ROOT ? QStringLiteral("Variable") : QStringLiteral("Item");
}

QString CItem::GetKeyword()
{
    return m_type == NODE_VAR_ROOT ? QStringLiteral("#variables") : QStringLiteral("Item");
}

ContextMenuChoice CItem::UpdateContextMenu() const
{
    return {};
}

void CItem::SetDataText(const QString &) {}

bool CItem::GetPrompt(QString &, QString &) const
{
    return false;
}

QString CItem::GetText() const
{
    const std::lock_guard lock(m_textMutex);
    // The copy is taken while the lock is held, so a job thread never reads the string while
    // SetText is writing it.
    return m_text;
}

void CItem::SetText(const QString &text)
{
    const std::lock_guard lock(m_textMutex);
    m_text = text;
}

QString CItem::Field(int n) const
{
    // Goes through GetText, so it reads a locked copy; GetField with the default end returns one
    // field as written.
    return GetField(GetText(), n);
}

// The type code -1 is neither 32 nor 33, so a new CSeq passes IsSeqNode.
CSeq::CSeq(QString text) : CItem(-1, std::move(text)) {}

bool CSeq::Edit(CKavelTree *)
{
    // Without an installed editor the call returns false and leaves the item unchanged.
    const std::shared_ptr<BaseSeqEditor> editor = platform::Service<BaseSeqEditor>::Get();
    int type = Type();
    QString text = GetText();
    // The dialog works on local copies, so a cancelled edit changes nothing.
    if (!editor || !editor->EditBaseSeq(type, text))
        return false;
    // The type can change here, so the class and the type code may disagree afterwards; the As*
    // functions check both.
    SetType(type);
    SetText(text);
    // Clearing the error lets a node that failed, such as a matrix, read its fields again on the
    // next draw.
    SetError(false);
    return true;
}

QString CSeq::GetName()
{
    return QStringLiteral("Sequence");
}

QString CSeq::GetKeyword()
{
    return GetName();
}

int CSeq::Reserved14()
{
    return 0;
}

bool CSeq::Draw(PreviewPainter &, CKavelDoc *, bool)
{
    // A node that draws nothing never reports a failed field, so it never shows the error image.
    return true;
}

bool CSeq::Track(PreviewContext &, QPoint)
{
    return false;
}

bool CSeq::OnDblClk(CKavelTree *, QPoint)
{
    return false;
}

bool CSeq::HitTest(PreviewContext &, QPoint)
{
    return false;
}

bool CSeq::SetTrackCursor(PreviewContext &, QPoint &, unsigned)
{
    return false;
}

void CSeq::SetHeight(const QString &) {}

void CSeq::SetFont(const QString &) {}

bool CSeq::Evaluate(CKavelDoc *)
{
    // The preview descends into the children of a plain node.
    return true;
}

bool CSeq::RotateStep(bool)
{
    // Nothing is rotated, which also counts as success.
    return true;
}

bool CSeq::SetPositionJustify(CKavelDoc *, QPoint, int)
{
    // True reports that nothing was moved.
    return true;
}

bool CSeq::GetRotationSlope(double &)
{
    return false;
}

bool CSeq::GetPosition(CKavelDoc *, QPoint &)
{
    return false;
}

void CSeq::TrackGroup(PreviewPainter &, CKavelDoc *, TrackPhase, QRect &) {}

void CSeq::SetPosition(CKavelDoc *, QPoint) {}

std::optional<QRect> CSeq::GetRect() const
{
    return std::nullopt;
}

PreviewTracker *CSeq::GetTracker()
{
    return nullptr;
}

void CSeq::Reserved31() {}

bool CSeq::NextIteration()
{
    // True ends the node after a single pass.
    return true;
}

bool CSeq::GetAutoExecute()
{
    return false;
}

void CSeq::SetW(const QString &) {}

void CSeq::SetZ(const QString &) {}

bool IsSeqNode(const CItem *item)
{
    // Every code other than 32 and 33 counts as a job node, -1 and unknown codes included.
    return item && item->Type() != NODE_VAR_ROOT && item->Type() != NODE_VAR;
}

bool IsVarNode(const CItem *item)
{
    return item && (item->Type() == NODE_VAR_ROOT || item->Type() == NODE_VAR);
}

bool CanHaveChildren(const CItem *item)
{
    if (!item)
        return false;
    switch (item->Type()) {
    case NODE_ROOT:
    case NODE_IF:
    case NODE_MATRIX:
    case NODE_BACKGROUND:
    case NODE_VAR_ROOT:
        return true;
    default:
        return false;
    }
}

bool IsRootNode(const CItem *item)
{
    return item && (item->Type() == NODE_ROOT || item->Type() == NODE_VAR_ROOT);
}

// The type code can be edited by the generic dialog, so the class is checked as well: a node
// whose code was edited into a variable's code is no variable.
CSeq *AsSeqNode(CItem *item)
{
    return IsSeqNode(item) ? dynamic_cast<CSeq *>(item) : nullptr;
}

CItem *AsVarNode(CItem *item)
{
    // A CSeq whose code was edited to 32 or 33 is rejected.
    return IsVarNode(item) && !dynamic_cast<CSeq *>(item) ? item : nullptr;
}

} // namespace model
