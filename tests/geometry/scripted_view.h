#pragma once

// A preview view that plays a mouse drag from a script: each step is a mouse position, the
// left button's release, or a cancel (Esc). It records the feedback the drag reports.

#include "model/preview_context.h"

#include <QPoint>
#include <QRect>

#include <optional>
#include <utility>
#include <vector>

namespace geometry_test {

class ScriptedView : public model::PreviewContext {
public:
    enum class Step { Move, Release, Cancel };

    explicit ScriptedView(model::CKavelDoc *doc = nullptr) : m_doc(doc) {}

    void Play(std::vector<std::pair<Step, QPoint>> script) { m_script = std::move(script); }

    void Invalidate() override {}
    model::CKavelDoc *GetDocument() override { return m_doc; }
    bool RunDrag(model::PreviewDrag &drag) override
    {
        if (m_captureHeld)
            return false;
        drag.Begin();
        for (const auto &[step, point] : m_script) {
            if (step == Step::Cancel) {
                drag.Cancel();
                return true;
            }
            drag.Move(point, step == Step::Release);
            if (step == Step::Release)
                return true;
        }
        return true; // the script ran out: the capture was lost
    }
    void TrackFeedback(model::CSeq::TrackPhase phase, const QRect &rect) override { m_feedback.emplace_back(phase, rect); }
    void SetTrackCursor(int cursor) override { m_cursor = cursor; }
    void ShowRubberBand(const std::optional<QRect> &rect) override { m_rubberBands.push_back(rect); }

    bool m_captureHeld = false;
    int m_cursor = -1;
    std::vector<std::pair<model::CSeq::TrackPhase, QRect>> m_feedback;
    std::vector<std::optional<QRect>> m_rubberBands;

private:
    model::CKavelDoc *m_doc;
    std::vector<std::pair<Step, QPoint>> m_script;
};

} // namespace geometry_test
