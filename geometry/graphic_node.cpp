/*
 * Connects the graphic mark nodes to the preview. Each kind supplies a MarkGraphics: the draw
 * function of its builder, what the toolbar shows for it and its handle size. GraphicNode forwards
 * its overrides to the free functions here, together with its own GraphicState. DrawGraphicNode
 * draws the mark, reports the builder's messages and places the tracker in view coordinates from
 * the frame the builder filled. Tracking the node, or a group it belongs to, turns the changed
 * tracker rectangle back into field values through ApplyTrackedRect. m_bTracking is set while the
 * node's own drag runs; during that time painting shows only the drag outline and group tracking
 * is ignored.
 */
#include "geometry/graphic_node.h"

#include "geometry/logo_geometry.h"
#include "geometry/mark2d_geometry.h"
#include "geometry/path_geometry.h"
#include "geometry/text_layout.h"
#include "model/fields.h"
#include "model/kavel_doc.h"
#include "model/mark_fields.h"
#include "model/node_types.h"
#include "model/preview_evaluation.h"
#include "model/preview_painter.h"

namespace geometry {

namespace {

// A path point is previewed as a marker only, at its origin with W shown as a shift along Y;
// nothing is drawn when the build fails.
bool DrawPathThru(PreviewStrokePen &pen, QStringView params, const StrokeGeometry &geometry, TrackerFrame *tracker,
                  model::EvalContext &eval)
{
    StrokeTransform transform;
    if (!BuildPathGeometry(params, transform, geometry, tracker, eval))
        return false;
    pen.Marker({transform.originX, transform.originY + transform.wAsY});
    return true;
}

// These adapters give each builder the exact signature of MarkGraphics::draw.
bool drawText(PreviewStrokePen &pen, QStringView params, const StrokeGeometry &geometry, TrackerFrame *tracker,
              model::EvalContext &eval)
{
    return DrawMarkText(pen, params, geometry, tracker, eval);
}

bool drawLogo(PreviewStrokePen &pen, QStringView params, const StrokeGeometry &geometry, TrackerFrame *tracker,
              model::EvalContext &eval)
{
    return DrawMarkLogo(pen, params, geometry, tracker, eval);
}

bool draw2d(PreviewStrokePen &pen, QStringView params, const StrokeGeometry &geometry, TrackerFrame *tracker,
            model::EvalContext &eval)
{
    return DrawMark2d(pen, params, geometry, tracker, eval);
}

// A selected text merges its font and height fields into the toolbar. A selected logo merges
// neither (both pointers null). None leaves the toolbar as it is.
constexpr MarkGraphics kTextGraphics{drawText, MarkGraphics::Toolbar::FontAndHeight, CTrackXfrm::kHandleSize};
constexpr MarkGraphics kLogoGraphics{drawLogo, MarkGraphics::Toolbar::Neither, CTrackXfrm::kHandleSize};
constexpr MarkGraphics k2dGraphics{draw2d, MarkGraphics::Toolbar::None, CTrackXfrm::kHandleSize};
// A path point shows its marker only: no handles to resize it by.
constexpr MarkGraphics kPathGraphics{DrawPathThru, MarkGraphics::Toolbar::None, 0};

// Maps a view rectangle to machine steps through the document, keeping the order left, top, right,
// bottom.
StepRect toSteps(const model::CKavelDoc &doc, const ViewRect &r)
{
    const ViewRect m = FromQRect(doc.ViewToMachineRect(ToQRect(r), false));
    return {m.left, m.top, m.right, m.bottom};
}

// The rectangle `mapped` of a node in a dragged group, placed with its left-bottom corner where
// the node's own corner appears after moving by the group's displacement on the screen.
ViewRect turnedGroupRect(const CTrackXfrm &tracker, const ViewRect &mapped, const ViewRect &oldGroup,
                         const ViewRect &newGroup)
{
    // The group's displacement is measured between left-bottom corners. Example: a group moving
    // from left 100, bottom 200 to left 130, bottom 190 gives a shift of (30, -10).
    const QPoint shift(newGroup.left - oldGroup.left, newGroup.bottom - oldGroup.bottom);
    // The tracker's own left-bottom corner is taken to the screen by its transform, shifted there,
    // and mapped back. The placed rectangle keeps the width and height of `mapped`.
    const QPoint corner =
        tracker.InverseTransform(tracker.Transform({tracker.m_rect.left, tracker.m_rect.bottom}) + shift);
    ViewRect placed = mapped;
    placed.left = corner.x();
    placed.right = corner.x() + (mapped.right - mapped.left);
    placed.bottom = corner.y();
    placed.top = corner.y() - (mapped.bottom - mapped.top);
    return placed;
}

// Tolerates a null document.
void markModified(model::CKavelDoc *doc)
{
    if (doc)
        doc->SetModifiedFlag(true);
}

} // namespace

GraphicState::GraphicState()
{
    tracker.m_nAppearance = CTrackXfrm::HATCHED_BORDER | CTrackXfrm::RESIZE_OUTSIDE;
}

bool DrawGraphicNode(model::CGraphicNode &node, GraphicState &state, const MarkGraphics &graphics,
                     model::PreviewPainter &painter, model::CKavelDoc *doc, bool selected)
{
    // A node with its error set is skipped until an edit clears the error. Without a document
    // nothing is drawn and no error is set.
    if (node.HasError() || !doc)
        return false;
    const QString params = node.GetText();
    // What a mark's drawing has to say goes to the preview, which shows it after the paint. A
    // mark that fails is skipped until an edit clears its error, so its reasons come once per
    // edit; a shape file's warnings come with its first load only.
    model::PreviewEvaluation evaluation;
    const StrokeGeometry geometry{doc->MarkGeometry(), doc->HpglScale()};
    TrackerFrame frame;
    bool drawn = false;
    {
        PreviewStrokePen pen(painter, *doc);
        drawn = graphics.draw(pen, params, geometry, &frame, evaluation.Context());
    }
    // The messages are reported whether or not the mark was drawn.
    doc->ReportPreviewProblems(evaluation.Context().messages);
    if (!drawn) {
        // Setting the error makes later paints skip this node at the first check.
        node.SetError(true);
        return false;
    }
    if (selected) {
        if (graphics.toolbar == MarkGraphics::Toolbar::FontAndHeight) {
            const QString font = model::GetField(params, model::TEXT_FIELD_FONT);
            const QString height = model::GetField(params, model::TEXT_FIELD_HEIGHT);
            doc->MergeToolbarState(&font, &height);
        } else if (graphics.toolbar == MarkGraphics::Toolbar::Neither) {
            doc->MergeToolbarState(nullptr, nullptr);
        }
    }
    CTrackXfrm &tracker = state.tracker;
    // Returning here leaves the tracker as the drag has it, instead of resetting it from the frame
    // the builder just filled.
    if (state.m_bTracking) {
        // The tracker is the drag's until it ends: the paint shows the outline where the drag
        // has it, the mark itself where its fields still put it.
        if (tracker.m_rectLast) {
            painter.SetPen(model::PreviewPen::Feedback);
            tracker.DrawOutline(painter, *tracker.m_rectLast);
        }
        return true;
    }
    // The frame is in machine steps, while the tracker keeps view coordinates. Its position is
    // updated even when the node is not selected, because HitTest reads it to find the node.
    tracker.m_rect = FromQRect(doc->MachineToViewRect(ToQRect({frame.left, frame.top, frame.right, frame.bottom}), false));
    tracker.m_ptCentre = doc->MachineToView(QPoint(frame.centreX, frame.centreY), false);
    tracker.m_fCos = frame.cosine;
    tracker.m_fSin = frame.negSine;
    // Path points pass a size of 0, so they show no resize handles.
    tracker.SetHandleSize(graphics.handleSize);
    if (selected)
        tracker.Draw(painter);
    return true;
}

void ApplyTrackedRect(model::CGraphicNode &node, const model::CKavelDoc &doc, const ViewRect &oldRect,
                      const ViewRect &newRect, bool keepAspect)
{
    // Field indices come from the node's layout. A negative height or aspect index means the kind
    // has no such field, so a null pointer is passed. The new rectangle goes before the old one.
    const model::MarkFieldLayout &layout = node.Layout();
    QStringList fields = model::ReadMarkFields(node.GetText(), layout.count);
    RescaleTrackedItem(doc.Geometry(), layout.height >= 0 ? &fields[layout.height] : nullptr,
                       layout.aspect >= 0 ? &fields[layout.aspect] : nullptr, fields[layout.x], fields[layout.y],
                       toSteps(doc, newRect), toSteps(doc, oldRect), keepAspect);
    node.SetText(model::JoinMarkFields(fields));
}

bool TrackGraphicNode(model::CGraphicNode &node, GraphicState &state, model::PreviewContext &view, QPoint point)
{
    // Track changes m_rect, so the rectangle before the drag is saved first.
    const ViewRect saved = state.tracker.m_rect;
    // While this flag is set, a paint during the drag draws only the outline, and
    // TrackGraphicGroup returns at once.
    state.m_bTracking = true;
    const bool changed = state.tracker.Track(view, point, true);
    state.m_bTracking = false;
    // Without a change, a click on the tracker still counts as handled.
    if (!changed)
        return state.tracker.HitTest(point) >= 0;
    // Without a document the fields stay unchanged, but the drag still counts as handled.
    if (model::CKavelDoc *doc = view.GetDocument()) {
        ApplyTrackedRect(node, *doc, saved, state.tracker.m_rect, state.tracker.m_bKeepAspect);
        markModified(doc);
    }
    return true;
}

bool DblClkGraphicNode(model::CGraphicNode &node, GraphicState &state, model::CKavelTree *tree, QPoint point)
{
    if (state.tracker.HitTest(point) < 0)
        return false;
    // The active document is marked modified and redrawn only when the edit reports a change. A
    // double click on the tracker returns true either way.
    if (node.Edit(tree)) {
        if (const std::shared_ptr<model::CKavelDoc> doc = model::ActiveDocument()) {
            markModified(doc.get());
            doc->UpdateAllViews();
        }
    }
    return true;
}

bool SetGraphicCursor(GraphicState &state, model::PreviewContext &view, QPoint &point, unsigned hitTest)
{
    if (hitTest != model::kHitClientArea)
        return false;
    // A negative cursor means the point is not over the tracker, so the caller keeps its own
    // cursor.
    const int cursor = state.tracker.SetCursor(point);
    if (cursor < 0)
        return false;
    view.SetTrackCursor(cursor);
    return true;
}

void TrackGraphicGroup(model::CGraphicNode &node, GraphicState &state, model::PreviewPainter &painter,
                       model::CKavelDoc *doc, model::CSeq::TrackPhase phase, const QRect &group)
{
    // A drag of the node's own tracker takes precedence over group feedback.
    if (state.m_bTracking)
        return;
    const ViewRect newGroup = FromQRect(group);
    switch (phase) {
    case model::CSeq::TrackPhase::Begin:
        // Begin only records the group rectangle as the reference for the Move and End phases.
        state.m_rcGroup = newGroup;
        return;
    case model::CSeq::TrackPhase::Move:
        // When MapRectInGroup returns nothing, no outline is drawn and nothing changes.
        if (const std::optional<ViewRect> mapped = MapRectInGroup(state.tracker.m_rect, state.m_rcGroup, newGroup)) {
            painter.SetPen(model::PreviewPen::Feedback);
            state.tracker.DrawOutline(painter, turnedGroupRect(state.tracker, *mapped, state.m_rcGroup, newGroup));
        }
        return;
    case model::CSeq::TrackPhase::End:
        if (!doc)
            return;
        if (const std::optional<ViewRect> mapped = MapRectInGroup(state.tracker.m_rect, state.m_rcGroup, newGroup)) {
            // At the end of a group drag the aspect is always rewritten, since keepAspect is
            // false.
            ApplyTrackedRect(node, *doc, state.tracker.m_rect, *mapped, false);
            markModified(doc);
        }
        return;
    }
}

namespace {

class GraphicNodes : public model::GraphicNodeFactory {
public:
    // Each node keeps a reference to one of the constexpr MarkGraphics above; they last for the
    // whole program, so the reference stays valid. Unknown types give nullptr.
    std::unique_ptr<model::CItem> Create(int type, const QString &text) override
    {
        switch (type) {
        case model::NODE_MARK_TEXT: return std::make_unique<GraphicNode<model::CMarkText>>(text, kTextGraphics);
        case model::NODE_MARK_LOGO: return std::make_unique<GraphicNode<model::CMarkLogo>>(text, kLogoGraphics);
        case model::NODE_PATH_THRU: return std::make_unique<GraphicNode<model::CPathThru>>(text, kPathGraphics);
        case model::NODE_MARK_2D: return std::make_unique<GraphicNode<model::CMark2d>>(text, k2dGraphics);
        default: return nullptr;
        }
    }
};

} // namespace

std::shared_ptr<model::GraphicNodeFactory> MakeGraphicNodeFactory()
{
    return std::make_shared<GraphicNodes>();
}

} // namespace geometry
