// The toolbar's commands on the marks the operator selected: font, height, rotation and
// alignment.

#include "model/tree_mark_commands.h"

#include "model/item.h"
#include "model/kavel_doc.h"
#include "model/kavel_tree.h"
#include "model/language.h"
#include "model/undo.h"
#include "platform/user_dialogs.h"

#include <algorithm>
#include <limits>

namespace model {

namespace {

// Language text shown when the selected reference mark has no position.
constexpr int kTextNoPosition = 307;

int truncated(double value)
{
    // The value is clamped to the int range before conversion, because converting an out-of-range
    // double to int is undefined. The conversion itself truncates toward zero.
    return int(std::clamp(value, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

} // namespace

QPoint AlignedPoint(QPoint point, QPoint reference, std::optional<double> slope)
{
    // With no slope, the mark moves sideways onto the reference's x and keeps its own y.
    if (!slope)
        return QPoint(reference.x(), point.y());
    const double k = *slope;
    const double x = point.x();
    const double y = point.y();
    const double x0 = reference.x();
    const double y0 = reference.y();
    const double d = k * k + 1.0;
    // Example: slope 1, mark (4,0), reference (0,0): d = 2, x = (0+4+0)/2 = 2, y = (4+0+0)/2 = 2,
    // so the mark lands on (2,2), on the 45-degree line.
    return QPoint(truncated(((y - y0) * k + x + x0 * k * k) / d), truncated(((x - x0) * k + y * k * k + y0) / d));
}

void CKavelTree::changeMarkedNodes(CKavelDoc &doc, const std::function<void(CSeq &)> &change)
{
    // All the marked nodes change as one modify step, so a single Undo reverts the whole command.
    doc.BeginUndo(CUndo::UNDO_MODIFY);
    ForEachNode(
        [&](TreeItem item) {
            bool marked = false;
            CSeq *node = GetSeqNode(item, &marked);
            if (node && marked) {
                // Each node is recorded before it is changed, so Undo gets its previous state.
                doc.RecordUndo(*node, GetParentItem(item), TreeItem());
                change(*node);
            }
            return false;
        },
        GetChildItem(TreeItem::TopLevel()));
    // Every change to a node is a change of the job, rotation included.
    doc.SetModifiedFlag(true);
    doc.UpdateAllViews();
}

void CKavelTree::ApplyFont(CKavelDoc &doc, const QString &face)
{
    changeMarkedNodes(doc, [&](CSeq &node) { node.SetFont(face); });
}

void CKavelTree::ApplyHeight(CKavelDoc &doc, const QString &height)
{
    changeMarkedNodes(doc, [&](CSeq &node) { node.SetHeight(height); });
}

void CKavelTree::RotateSelected(CKavelDoc &doc, bool backward)
{
    changeMarkedNodes(doc, [&](CSeq &node) { node.RotateStep(backward); });
}

void CKavelTree::AlignSelected(CKavelDoc &doc, int justification)
{
    std::optional<double> slope;
    // The selected entry is the reference. If it has no position, a message appears and m_ptClick
    // keeps its earlier value as the origin.
    if (CSeq *reference = GetSeqNode(m_hSelected)) {
        QPoint position;
        if (reference->GetPosition(&doc, position))
            m_ptClick = position;
        else
            platform::ShowMessage(g_language.GetString(kTextNoPosition));
        double k = 0.0;
        // A rotation slope on the reference aligns the marks along that line; without one they are
        // aligned vertically.
        if (reference->GetRotationSlope(k))
            slope = k;
    }
    const QPoint origin = m_ptClick;
    changeMarkedNodes(doc, [&](CSeq &node) {
        QPoint position;
        // A node without a position is not moved, but it is still recorded in the undo step.
        if (node.GetPosition(&doc, position))
            node.SetPositionJustify(&doc, AlignedPoint(position, origin, slope), justification);
    });
}

} // namespace model
