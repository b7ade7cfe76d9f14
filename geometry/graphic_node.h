#pragma once

#include "geometry/preview_stroke_pen.h"
#include "geometry/stroke_units.h"
#include "geometry/track_xfrm.h"
#include "geometry/tracker_frame.h"
#include "model/expression.h"
#include "model/mark_nodes.h"

#include <QStringView>

#include <memory>
#include <optional>

namespace geometry {

// The preview and mouse tracking of the graphic nodes: each node draws itself through the
// same builder that marks it, keeps its tracker in view coordinates, and turns a drag of its
// tracker (or of a group it belongs to) into new field values. UI thread only.

// What the kinds differ in.
struct MarkGraphics {
    // Draws the mark to the pen and fills the tracker frame; false when it cannot be drawn.
    bool (*draw)(PreviewStrokePen &pen, QStringView params, const StrokeGeometry &geometry, TrackerFrame *tracker,
                 model::EvalContext &eval);
    enum class Toolbar { None, FontAndHeight, Neither } toolbar; // what a selected mark shows
    int handleSize;                                              // of the tracker once drawn
};

// The state every graphic node adds: its tracker, the group rectangle of a group drag and
// whether its own drag runs (group feedback is then ignored).
struct GraphicState {
    GraphicState();
    CTrackXfrm tracker;
    ViewRect m_rcGroup;
    bool m_bTracking = false;
};

// The shared slots; `node` is the graphic node that holds `state`.
bool DrawGraphicNode(model::CGraphicNode &node, GraphicState &state, const MarkGraphics &graphics,
                     model::PreviewPainter &painter, model::CKavelDoc *doc, bool selected);
bool TrackGraphicNode(model::CGraphicNode &node, GraphicState &state, model::PreviewContext &view, QPoint point);
bool DblClkGraphicNode(model::CGraphicNode &node, GraphicState &state, model::CKavelTree *tree, QPoint point);
bool SetGraphicCursor(GraphicState &state, model::PreviewContext &view, QPoint &point, unsigned hitTest);
void TrackGraphicGroup(model::CGraphicNode &node, GraphicState &state, model::PreviewPainter &painter,
                       model::CKavelDoc *doc, model::CSeq::TrackPhase phase, const QRect &group);

// Rewrites the node's height, aspect (unless `keepAspect`), X and Y for a tracker rectangle
// moved from `oldRect` to `newRect` (view coordinates).
void ApplyTrackedRect(model::CGraphicNode &node, const model::CKavelDoc &doc, const ViewRect &oldRect,
                      const ViewRect &newRect, bool keepAspect);

// A graphic node of the kind `Kind` (CMarkText, CMarkLogo, CPathThru or CMark2d) with its
// preview and tracking.
template <typename Kind>
class GraphicNode final : public Kind {
public:
    GraphicNode(QString text, const MarkGraphics &graphics) : Kind(std::move(text)), m_graphics(graphics) {}

    bool Draw(model::PreviewPainter &painter, model::CKavelDoc *doc, bool selected) override
    {
        return DrawGraphicNode(*this, m_state, m_graphics, painter, doc, selected);
    }
    bool Track(model::PreviewContext &view, QPoint point) override { return TrackGraphicNode(*this, m_state, view, point); }
    bool OnDblClk(model::CKavelTree *tree, QPoint point) override
    {
        return DblClkGraphicNode(*this, m_state, tree, point);
    }
    bool HitTest(model::PreviewContext &, QPoint point) override { return m_state.tracker.HitTest(point) >= 0; }
    bool SetTrackCursor(model::PreviewContext &view, QPoint &point, unsigned hitTest) override
    {
        return SetGraphicCursor(m_state, view, point, hitTest);
    }
    void TrackGroup(model::PreviewPainter &painter, model::CKavelDoc *doc, model::CSeq::TrackPhase phase,
                    QRect &rect) override
    {
        TrackGraphicGroup(*this, m_state, painter, doc, phase, rect);
    }
    std::optional<QRect> GetRect() const override { return ToQRect(m_state.tracker.m_rect); }
    model::PreviewTracker *GetTracker() override { return &m_state.tracker; }

private:
    const MarkGraphics &m_graphics;
    GraphicState m_state;
};

// Makes the graphic nodes with their preview; install it as
// platform::Service<model::GraphicNodeFactory> at start-up.
std::shared_ptr<model::GraphicNodeFactory> MakeGraphicNodeFactory();

} // namespace geometry
