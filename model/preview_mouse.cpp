// The job tree's handling of the preview's mouse: selecting marks, tracking them, the rubber
// band, the context point and the cursor.

#include "model/access_rights.h"
#include "model/debug_log.h"
#include "model/kavel_doc.h"
#include "model/kavel_tree.h"
#include "model/node_types.h"
#include "model/preview_context.h"
#include "model/undo.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace model {

namespace {

// The rights of a left click and of a double-click edit.
constexpr int kRightSelectInPreview = 108;
constexpr int kRightEdit = 2022;

// A rubber band from the press point, shown by the view while it is dragged: the rectangle of
// the last position reached, in view coordinates; nothing when the drag was cancelled.
class RubberBand : public PreviewDrag {
public:
    // The end starts at the press point, so a press released without moving gives no rectangle.
    RubberBand(PreviewContext &view, QPoint start) : m_view(view), m_start(start), m_end(start) {}
    // Takes the outline away however the drag ended, even when RunDrag refused to start it.
    ~RubberBand() override { m_view.ShowRubberBand(std::nullopt); }
    void Begin() override {}
    void Move(QPoint viewPoint, bool) override
    {
        m_end = viewPoint;
        m_view.ShowRubberBand(span());
    }
    void Cancel() override { m_cancelled = true; }
    std::optional<QRect> Rect() const
    {
        if (m_cancelled || m_end == m_start)
            return std::nullopt;
        return span();
    }

private:
    // The rectangle with the two corners, whichever way it was dragged.
    QRect span() const
    {
        // Pressing at (50,40) and dragging to (10,70) gives the rectangle from (10,40) to (50,70).
        return QRect(QPoint(std::min(m_start.x(), m_end.x()), std::min(m_start.y(), m_end.y())),
                     QPoint(std::max(m_start.x(), m_end.x()), std::max(m_start.y(), m_end.y())));
    }

    PreviewContext &m_view;
    QPoint m_start;
    QPoint m_end;
    bool m_cancelled = false;
};

// Adds the document's scroll position to turn client coordinates into view coordinates; without a
// document the point stays as it is.
QPoint ScrolledBack(PreviewContext &view, QPoint client)
{
    const CKavelDoc *doc = view.GetDocument();
    return doc ? client + doc->ScrollPosition() : client;
}

// The entries of the list the preview shows (the caret's list, else the Root's children) and
// of every list below them, each before its children.
std::vector<TreeItem> PreviewEntries(const CKavelTree &tree)
{
    std::vector<TreeItem> entries;
    const TreeItem caret = tree.SelectedItem();
    TreeItem first = tree.IsValid(caret) ? tree.GetChildItem(tree.GetParentItem(caret))
                                         : tree.GetChildItem(tree.FindTopLevelItem(NODE_ROOT));
    // An explicit stack: nesting is bounded, but the walk needs no recursion.
    std::vector<TreeItem> pending;
    for (TreeItem item = first; !item.IsNull(); item = tree.GetNextSiblingItem(item))
        pending.push_back(item);
    // Reversed so that popping from the back yields the first sibling first. Children are pushed
    // in reverse for the same reason, so A with children B and C, followed by D, gives the order
    // A, B, C, D.
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        const TreeItem item = pending.back();
        pending.pop_back();
        entries.push_back(item);
        std::vector<TreeItem> children;
        for (TreeItem child = tree.GetChildItem(item); !child.IsNull(); child = tree.GetNextSiblingItem(child))
            children.push_back(child);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return entries;
}

} // namespace

// Returns true only when a node's Track ran. Every mark under the click gets an undo record. A
// Ctrl-click adds the hits to the selection. A plain click selects the hits; if a hit was already
// selected, the last hit is tracked and the selection is kept. Otherwise, other marks are
// deselected and the last hit is tracked, or when nothing was hit a rubber band selects the marks
// lying inside it.
bool CKavelTree::OnViewLButton(PreviewContext &view, bool ctrl, QPoint point)
{
    CKavelDoc *doc = view.GetDocument();
    const QPoint click = ScrolledBack(view, point);
    // The click is also the reference of the next alignment without a caret node.
    if (doc)
        m_ptClick = doc->ViewToMachine(click, false);
    if (!IsAccessAllowed(kRightSelectInPreview) || !doc)
        return false;
    DebugLog(u"OnViewLButton");
    doc->BeginUndo(CUndo::UNDO_MODIFY);

    const std::vector<TreeItem> entries = PreviewEntries(*this);
    std::vector<TreeItem> hits;
    for (const TreeItem item : entries) {
        CSeq *node = GetSeqNode(item);
        PreviewTracker *tracker = node ? node->GetTracker() : nullptr;
        if (tracker && tracker->HitTest(click) >= 0) {
            // Each hit node's state is recorded with its parent before selection or tracking can
            // change it.
            doc->RecordUndo(*node, GetParentItem(item), TreeItem());
            hits.push_back(item);
        }
    }
    if (!hits.empty())
        doc->SetModifiedFlag(true);

    if (ctrl) {
        for (const TreeItem item : hits)
            if (!IsItemSelected(item))
                SetItemSelected(item, true);
        // A Ctrl-click never deselects and never starts a track.
        return false;
    }

    bool hitWasMarked = false;
    for (const TreeItem item : hits) {
        if (IsItemSelected(item)) {
            hitWasMarked = true;
        } else {
            SetItemSelected(item, true);
            MoveCaret(item);
        }
    }
    CSeq *tracked = hits.empty() ? nullptr : GetSeqNode(hits.back());
    // hitWasMarked implies a non-empty hits list, so tracked is set. The other selected marks stay
    // selected so they follow the drag as a group.
    if (hitWasMarked) {
        tracked->Track(view, click);
        return true;
    }
    // Every entry that was not hit loses its mark, so a plain click leaves only the hits selected.
    for (const TreeItem item : entries) {
        if (IsItemSelected(item) && std::find(hits.begin(), hits.end(), item) == hits.end()) {
            SetItemSelected(item, false);
            view.Invalidate();
        }
    }
    // With nothing hit, the selection is already empty here, so the band's result is exactly the
    // marks wholly inside it.
    if (!tracked) {
        RubberBand band(view, click);
        if (view.RunDrag(band)) {
            if (const std::optional<QRect> rect = band.Rect()) {
                for (const TreeItem item : entries) {
                    CSeq *node = GetSeqNode(item);
                    PreviewTracker *tracker = node ? node->GetTracker() : nullptr;
                    if (tracker && !IsItemSelected(item) && tracker->IsInRect(*rect))
                        SetItemSelected(item, true);
                }
                view.Invalidate();
            }
        }
        return false;
    }
    view.Invalidate();
    tracked->Track(view, click);
    return true;
}

// Edits the caret node. The document is marked modified, and the image refreshed, only when the
// node's OnDblClk reports a change.
bool CKavelTree::OnViewDblClk(QPoint point)
{
    if (!IsAccessAllowed(kRightEdit))
        return false;
    CSeq *node = GetSeqNode(m_hSelected);
    if (!node || !node->OnDblClk(this, point))
        return false;
    if (CKavelDoc *doc = ActiveDocument().get())
        doc->SetModifiedFlag(true);
    RefreshItemImage(m_hSelected, *node, IsExpanded(m_hSelected));
    return true;
}

// Sets the insert point at the click, then walks only the caret's own list, not the lists below
// it. Each node up to and including the first hit gets an undo record. Returns the hit node, or a
// null item when none is hit.
TreeItem CKavelTree::OnViewRButton(PreviewContext &view, QPoint point)
{
    DebugLog(u"OnViewRButton");
    CKavelDoc *doc = view.GetDocument();
    const QPoint click = ScrolledBack(view, point);
    if (doc) {
        doc->SetInsertPoint(doc->ViewToMachine(click, false));
        doc->BeginUndo(CUndo::UNDO_MODIFY);
    }
    const TreeItem caret = m_hSelected;
    TreeItem first = IsValid(caret) ? GetChildItem(GetParentItem(caret)) : GetChildItem(FindTopLevelItem(NODE_ROOT));
    for (TreeItem item = first; !item.IsNull(); item = GetNextSiblingItem(item)) {
        CSeq *node = GetSeqNode(item);
        if (!node)
            continue;
        if (doc)
            doc->RecordUndo(*node, GetParentItem(item), TreeItem());
        if (node->HitTest(view, click))
            return item;
    }
    return TreeItem();
}

bool CKavelTree::OnViewSetCursor(PreviewContext &view, QPoint point, unsigned hitTest)
{
    const QPoint at = ScrolledBack(view, point);
    bool set = false;
    // Every marked entry is asked, even after one has set the cursor; the result is true when any
    // of them did.
    for (const TreeItem item : PreviewEntries(*this)) {
        bool marked = false;
        CSeq *node = GetSeqNode(item, &marked);
        QPoint p = at;
        if (node && marked && node->SetTrackCursor(view, p, hitTest))
            set = true;
    }
    return set;
}

// Hands one tracker's feedback to every marked entry, so the whole selection draws the outline of
// the drag.
void CKavelTree::OnViewTrackFeedback(PreviewPainter &painter, CKavelDoc *doc, CSeq::TrackPhase phase, QRect rect)
{
    for (const TreeItem item : PreviewEntries(*this)) {
        bool marked = false;
        CSeq *node = GetSeqNode(item, &marked);
        if (node && marked)
            node->TrackGroup(painter, doc, phase, rect);
    }
}

} // namespace model
