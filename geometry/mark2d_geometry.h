#pragma once

#include "geometry/datamatrix.h"
#include "geometry/stroke_follower.h"
#include "geometry/stroke_transform.h"
#include "geometry/stroke_units.h"
#include "geometry/tracker_frame.h"
#include "model/expression.h"
#include "model/mark_fields.h"

#include <QChar>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace geometry {

// Data Matrix symbols marked as one dot per dark module. Runs on any thread; the preview
// sets this thread's dot radii.

using enum model::Mark2dField;

// A length along the symbol's columns (xc, xs) and rows (yc, ys), rotated, in steps.
struct ModuleVectors {
    std::int32_t xc = 0;
    std::int32_t xs = 0;
    std::int32_t yc = 0;
    std::int32_t ys = 0;

    bool operator==(const ModuleVectors &) const = default;
};

struct Mark2dLayout {
    int rows = 0;             // 0 with columns 0: the smallest square that holds the data
    int columns = 0;
    std::int32_t pitchX = 0;  // module pitch in X steps
    QChar encoding;
    ModuleVectors pitch;      // from one module to the next
    ModuleVectors dot;        // the dot size, for the marking executor
};

// Builds the transform (the built-in dot shape, a pure rotation) and the layout of the Mark 2D
// parameter string `params`, and the tracker when given (empty: the preview widens it). False
// when a number does not evaluate (reported as `eval` asks; the build completes), or when a
// number cannot be held as a 16.16 number or a size or position does not fit the steps
// (reason in eval.messages).
bool BuildMark2dGeometry(QStringView params, StrokeTransform &transform, Mark2dLayout &layout,
                         const StrokeGeometry &geometry, TrackerFrame *tracker, model::EvalContext &eval);

// Where the module in `row` (0 = the bottom, solid edge) and `column` lands, in steps, with
// the symbol's origin at (originX, originY).
StepPoint ModuleOrigin(std::int32_t originX, std::int32_t originY, const ModuleVectors &pitch, int row, int column);

// Follows the dot shape at every dark module of `symbol` to `pen`, from the transform's origin
// plus `yShift` (the previews' W-as-Y). The transform's origin is left at the last module's.
// False, with nothing followed, when a module would land beyond 32-bit steps.
bool FollowModules(StrokePen &pen, const DataMatrixSymbol &symbol, StrokeTransform &transform,
                   const ModuleVectors &pitch, std::int32_t yShift);

// True when every point of the strokes that mark `symbol` with `layout` fits the 16-bit
// coordinates of a stroke element, which count steps from the symbol's first module. When not,
// `message` (when given) says how far the farthest dot lies and what a stroke holds; the
// preview and the marking both refuse such a symbol with that reason.
bool ModuleStrokesFit(const DataMatrixSymbol &symbol, const Mark2dLayout &layout, QString *message = nullptr);

// The strokes that mark `symbol` on a machine, in lists that each end with the module that
// brings them to kModuleListLimit elements or more (each list to be sent from the same origin;
// the end element is not included): per dark module,
// row by row from the bottom, a jump and a dot when the dot vectors are zero, else a jump and
// four lines around the module's outline. Module points are placed with the pitch vectors,
// which carry the rotation already, so the transform's matrix is made the identity for them:
// the modules land where the preview draws them. Nothing (and false) when the strokes do not
// fit (ModuleStrokesFit).
inline constexpr std::size_t kModuleListLimit = 245;
bool BuildModuleStrokes(const DataMatrixSymbol &symbol, const Mark2dLayout &layout, StrokeTransform &transform,
                        std::vector<std::vector<StrokeElement>> &lists);

// The same strokes module by module, as the marking walks them: each dark module adds its
// elements to `list`, and after every module, dark or light, `afterModule` is called; it may
// send `list` and empty it, and ends the walk by answering false. The transform's matrix is
// made the identity as above. False, with nothing walked and the reason in `message` (when
// given), when the strokes do not fit (ModuleStrokesFit); true otherwise, also when
// `afterModule` ended it.
bool WalkModuleStrokes(const DataMatrixSymbol &symbol, const Mark2dLayout &layout, StrokeTransform &transform,
                       std::vector<StrokeElement> &list, const std::function<bool()> &afterModule,
                       QString *message = nullptr);

// The preview of a Mark 2D node in steps: the text field expanded, its caret pairs decoded,
// encoded and drawn module by module as dots two thirds of the pitch wide (this thread's dot
// radii), the tracker widened to the symbol. False when the build fails, or with the reason in
// eval.messages (when the encoder gives one) when the data cannot be encoded, exists only
// while a job runs, or makes a symbol that does not fit the steps or cannot be marked
// (ModuleStrokesFit).
bool DrawMark2d(StrokePen &pen, QStringView params, const StrokeGeometry &geometry, TrackerFrame *tracker,
                model::EvalContext &eval);

} // namespace geometry
