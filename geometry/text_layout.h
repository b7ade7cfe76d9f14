#pragma once

#include "geometry/stroke_follower.h"
#include "geometry/stroke_transform.h"
#include "geometry/stroke_units.h"
#include "geometry/tracker_frame.h"
#include "model/expression.h"
#include "model/mark_fields.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>

namespace geometry {

// Texts in stroke fonts: straight, justified, vertical, on an arc, around the W axis or with
// Z following the baseline. One layout serves the preview (glyphs followed to a pen) and the
// machine (each glyph handed to the stroke encoder). Everything here runs on any thread; the
// only state kept between calls is the calling thread's dot radii (stroke_thread_state.h).

using enum model::MarkTextField;

// The glyph of `ch` in `font` and the index at which the search stopped: an exact match,
// else the upper-case match, else the last '?' or 'X' of the font. No entry when none fits.
struct GlyphMatch {
    const ShapeEntry *entry = nullptr;
    int index = -1;
};
GlyphMatch FindGlyph(const ShapeFile &font, char16_t ch);

// What the glyph walk needs beyond the transform to bend a text along an arc.
struct TextArcContext {
    std::int64_t radius = 0;   // 16.16 length; 0 for straight text (64 bits: a mirrored field
                               // negates it, and -32768.0 has no 32-bit counterpart)
    std::int32_t xScale = 0;   // 16.16 X steps per shape unit
    std::int32_t yScale = 0;   // 16.16 Y steps per shape unit
    double startAngle = 0.0;   // radians
    double angleFactor = 0.0;  // advance in shape units to the sine of half its arc angle
    double aspect = 1.0;

    bool IsArc(const StrokeTransform &transform) const { return radius != 0 && transform.mode != 'W'; }
};

// Builds the transform of the text `text` (already expanded) laid out by the parameter string
// `params`, sets this thread's dot radii and, when given, the tracker. Loads the font through
// the shape cache; a font that cannot be loaded gives false (the loader has shown why).
// Numbers are read with `eval`'s reporting; any that does not evaluate gives false after
// the build completes. A number that cannot be held as a 16.16 number, or a size, position or
// radius that does not fit 32-bit steps (or whose negation on a mirrored field does not),
// gives false with a message in eval.messages; so does an arc on which the letters' middle
// line runs through its centre (a radius of half the text's height, ArcThroughCentreMessage),
// where no letter can be laid.
bool BuildTextGeometry(QStringView params, QStringView text, StrokeTransform &transform, const StrokeGeometry &geometry,
                       TrackerFrame *tracker, TextArcContext &arc, model::EvalContext &eval);

// The message for an arc text whose letters' middle line runs through the arc's centre, with
// the radius and height fields as written.
QString ArcThroughCentreMessage(const QString &radius, const QString &height);

// Called for each glyph with the transform positioned for it; it follows the glyph and leaves
// the origin at the glyph's end. False stops the walk.
using GlyphStep = std::function<bool(const ShapeEntry &glyph, StrokeTransform &transform)>;

// Why a glyph walk stopped before its end: a character without a glyph, or a glyph whose
// strokes are not loaded (its code, loaded flag, `more` value and the index at which the
// search stopped).
struct GlyphWalkError {
    bool unknownCharacter = false;
    char16_t code = 0;
    int loaded = 0;
    int more = 0;
    int index = -1;
};

// Walks the glyphs of `text` in `font` (on an arc each glyph along the chord it spans). On a
// character without a glyph, or a glyph whose strokes are not loaded, stops with false, the
// preview's message in `message` and the details in `error` (each when given); the glyphs
// before it have been stepped.
bool WalkTextGlyphs(QStringView text, const ShapeFile &font, StrokeTransform &transform, const TextArcContext &arc,
                    const GlyphStep &step, QString *message, GlyphWalkError *error = nullptr);

// The preview of a Mark Text node in steps: the text field expanded, the layout built with
// the geometry given and every glyph followed to `pen` (the travel pen for all of it when the
// no-mark field is "Y"), W shown as a shift along Y. A variable text whose data exists only
// while a job runs is not drawn. False with the reason in eval.messages (or shown by the
// loader or the expression reader) when the text cannot be drawn.
bool DrawMarkText(StrokePen &pen, QStringView params, const StrokeGeometry &geometry, TrackerFrame *tracker,
                  model::EvalContext &eval);

// True for source letters whose data is known only while a job runs.
bool IsRunTimeSource(QChar source);

} // namespace geometry
