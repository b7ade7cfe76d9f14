#include "geometry/mark2d_geometry.h"

#include "datasources/transfer_format.h"
#include "geometry/stroke_thread_state.h"
#include "geometry/text_layout.h"
#include "model/fields.h"
#include "model/language.h"
#include "platform/muldiv.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace geometry {

using model::Magnitude;

namespace {

constexpr int kText2dRunTimeVariable = 295;

// The decimal number at the start of `text` (after blanks), 0 when there is none.
int LeadingNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    int value = 0;
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9' && value < 100000; ++i)
        value = value * 10 + (text.at(i).unicode() - u'0');
    return value;
}

// A length along X in X steps and the same length in Y steps (signed as FieldY).
struct AxisLengths {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

AxisLengths LengthInSteps(const model::MachineGeometry &g, model::Fixed16 length, Truncation &range)
{
    const std::int32_t x = range.Scale(length, Magnitude(g.StepX), Magnitude(g.FieldX));
    return {x, range.Scale(range.Scale(x, Magnitude(g.FieldX), g.FieldY), Magnitude(g.StepY), Magnitude(g.StepX))};
}

bool FitsSteps(std::int64_t value)
{
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

// Where the module in `row` and `column` lands, formed in 64 bits.
std::pair<std::int64_t, std::int64_t> ModulePosition(std::int64_t originX, std::int64_t originY,
                                                     const ModuleVectors &pitch, int row, int column)
{
    return {originX + std::int64_t(column) * pitch.xc - std::int64_t(row) * pitch.xs,
            originY + std::int64_t(column) * pitch.ys + std::int64_t(row) * pitch.yc};
}

// True when every module of a symbol of `rows` by `columns` lands within 32-bit steps: the
// positions are linear in the row and the column, so the four corner modules bound them.
bool ModulesFitSteps(std::int64_t originX, std::int64_t originY, const ModuleVectors &pitch, int rows, int columns)
{
    for (const int row : {0, rows - 1}) {
        for (const int column : {0, columns - 1}) {
            const auto [x, y] = ModulePosition(originX, originY, pitch, row, column);
            if (!FitsSteps(x) || !FitsSteps(y))
                return false;
        }
    }
    return true;
}

} // namespace

bool BuildMark2dGeometry(QStringView params, StrokeTransform &t, Mark2dLayout &layout, const StrokeGeometry &geometry,
                         TrackerFrame *tracker, model::EvalContext &eval)
{
    const model::MachineGeometry &g = geometry.machine;
    const QString size = model::GetField(params, MARK2D_FIELD_SIZE);
    layout.rows = LeadingNumber(size);
    const qsizetype x = size.indexOf(u'x');
    layout.columns = x >= 0 ? LeadingNumber(QStringView(size).mid(x + 1)) : layout.rows;
    const QString encoding = model::GetField(params, MARK2D_FIELD_ENCODING);
    layout.encoding = encoding.isEmpty() ? QChar() : encoding.at(0);

    t = StrokeTransform{};
    t.shape = &DotShape();

    MarkNumbers number(params, eval);
    Truncation trunc;
    const AxisLengths dot = LengthInSteps(g, number(MARK2D_FIELD_DOT_SIZE), trunc);
    const AxisLengths pitch = LengthInSteps(g, number(MARK2D_FIELD_PITCH), trunc);
    layout.pitchX = pitch.x;

    MoveOriginTo(t, OriginInSteps(g, number(MARK2D_FIELD_X), number(MARK2D_FIELD_Y),
                    number(MARK2D_FIELD_W), number(MARK2D_FIELD_Z), trunc));
    const double r = AngleToRadians(number(MARK2D_FIELD_ROTATE));
    const double c = std::cos(r), s = std::sin(r);

    t.mxx = t.myy = trunc(c * 65536);
    t.mxy = t.myx = trunc(s * 65536);
    t.auxFactor = trunc(dot.x * c);
    t.auxFactorX = trunc(dot.x * s);
    // The columns run along X the way the field's X runs on the part, as the rows follow its Y,
    // so that the symbol is never mirrored there: a reader refuses a mirrored symbol.
    const double alongX = g.FieldX < 0 ? -1.0 : 1.0;
    layout.pitch = {trunc(alongX * pitch.x * c), trunc(alongX * pitch.x * s), trunc(pitch.y * c), trunc(pitch.y * s)};
    layout.dot = {trunc(alongX * dot.x * c), trunc(alongX * dot.x * s), trunc(dot.y * c), trunc(dot.y * s)};

    if (tracker) {
        tracker->left = tracker->right = t.originX;
        tracker->top = tracker->bottom = trunc.Fit(std::int64_t(t.originY) + t.wAsY);
        tracker->cosine = float(c);
        tracker->negSine = float(-s);
        tracker->centreX = t.originX;
        tracker->centreY = t.originY;
    }
    return number.Result(trunc);
}

StepPoint ModuleOrigin(std::int32_t originX, std::int32_t originY, const ModuleVectors &pitch, int row, int column)
{
    const auto [x, y] = ModulePosition(originX, originY, pitch, row, column);
    return {std::int32_t(x), std::int32_t(y)};
}

bool FollowModules(StrokePen &pen, const DataMatrixSymbol &symbol, StrokeTransform &t, const ModuleVectors &pitch,
                   std::int32_t yShift)
{
    const std::int64_t shiftedY = std::int64_t(t.originY) + yShift;
    if (!FitsSteps(shiftedY) || !ModulesFitSteps(t.originX, shiftedY, pitch, symbol.Rows(), symbol.Columns()))
        return false;
    const std::int32_t originX = t.originX, originY = std::int32_t(shiftedY);
    for (int row = 0; row < symbol.Rows(); ++row) {
        for (int column = 0; column < symbol.Columns(); ++column) {
            if (!IsDataMatrixModuleDark(symbol, row, column))
                continue;
            const StepPoint at = ModuleOrigin(originX, originY, pitch, row, column);
            t.originX = at.x;
            t.originY = at.y;
            DrawStrokes(pen, t.shape, t, false);
        }
    }
    return true;
}

namespace {

// How far the outline of a module reaches from its centre along X and along Y: the offsets of
// its corners below, formed as the marking forms them. Zero for a module marked as one dot.
std::pair<std::int64_t, std::int64_t> OutlineReach(const ModuleVectors &d)
{
    if (d.xc == 0 && d.xs == 0)
        return {0, 0};
    return {std::int64_t(d.xc / 2) - d.xs / 2, std::int64_t(d.ys / 2) + d.yc / 2};
}

// The elements of the dark module at `p`, which ModuleStrokesFit has found to fit 16 bits: a
// jump and a dot, or a jump and the four lines of its outline when the dot vectors are not
// zero.
void moduleElements(StepPoint p, const ModuleVectors &d, std::vector<StrokeElement> &out)
{
    const auto element = [&](std::uint8_t op, std::int64_t x, std::int64_t y) {
        out.push_back(StrokeElement{op, 0, std::int16_t(x), std::int16_t(y)});
    };
    if (d.xc == 0 && d.xs == 0) {
        element(STROKE_JUMP, p.x, p.y);
        element(STROKE_DOT, p.x, p.y);
        return;
    }
    const auto [reachX, reachY] = OutlineReach(d);
    element(STROKE_JUMP, p.x + reachX, p.y);
    element(STROKE_LINE, p.x, p.y + reachY);
    element(STROKE_LINE, p.x - reachX, p.y);
    element(STROKE_LINE, p.x, p.y - reachY);
    element(STROKE_LINE, p.x + reachX, p.y);
}

// The box that the points of some modules' strokes span, in steps from the first module.
class StrokeBounds {
public:
    explicit StrokeBounds(const ModuleVectors &dot)
    {
        const auto [reachX, reachY] = OutlineReach(dot);
        m_reachX = std::abs(reachX);
        m_reachY = std::abs(reachY);
    }
    void Add(std::pair<std::int64_t, std::int64_t> module)
    {
        const auto [x, y] = module;
        m_lowX = std::min(m_lowX, x - m_reachX);
        m_highX = std::max(m_highX, x + m_reachX);
        m_lowY = std::min(m_lowY, y - m_reachY);
        m_highY = std::max(m_highY, y + m_reachY);
    }
    bool FitsStrokes() const
    {
        return m_lowX >= INT16_MIN && m_highX <= INT16_MAX && m_lowY >= INT16_MIN && m_highY <= INT16_MAX;
    }
    std::int64_t Farthest() const { return std::max({-m_lowX, m_highX, -m_lowY, m_highY}); }

private:
    std::int64_t m_reachX = 0, m_reachY = 0;
    std::int64_t m_lowX = 0, m_highX = 0, m_lowY = 0, m_highY = 0;
};

} // namespace

bool ModuleStrokesFit(const DataMatrixSymbol &symbol, const Mark2dLayout &layout, QString *message)
{
    // Module positions are linear in the row and the column, so the four corner modules bound
    // every module, dark or light: when theirs fit, so do the dark ones'. Only a symbol that
    // does not fit so is measured by its dark modules alone.
    StrokeBounds corners(layout.dot);
    for (const int row : {0, symbol.Rows() - 1})
        for (const int column : {0, symbol.Columns() - 1})
            corners.Add(ModulePosition(0, 0, layout.pitch, row, column));
    if (corners.FitsStrokes())
        return true;
    StrokeBounds dark(layout.dot);
    for (int row = 0; row < symbol.Rows(); ++row)
        for (int column = 0; column < symbol.Columns(); ++column)
            if (IsDataMatrixModuleDark(symbol, row, column))
                dark.Add(ModulePosition(0, 0, layout.pitch, row, column));
    if (dark.FitsStrokes())
        return true;
    if (message)
        *message = QStringLiteral("The Data Matrix symbol is too large for a mark: its dots lie up to %1 steps from "
                                  "its first module, and a mark's strokes hold no more than %2 steps.")
                       .arg(dark.Farthest())
                       .arg(INT16_MAX);
    return false;
}

bool WalkModuleStrokes(const DataMatrixSymbol &symbol, const Mark2dLayout &layout, StrokeTransform &transform,
                       std::vector<StrokeElement> &list, const std::function<bool()> &afterModule, QString *message)
{
    transform.mxx = transform.myy = 65536;
    transform.mxy = transform.myx = 0;
    // Every module is placed before any is walked, so that a symbol too large is not marked
    // in part.
    if (!ModuleStrokesFit(symbol, layout, message))
        return false;
    for (int row = 0; row < symbol.Rows(); ++row) {
        for (int column = 0; column < symbol.Columns(); ++column) {
            if (IsDataMatrixModuleDark(symbol, row, column))
                moduleElements(ModuleOrigin(0, 0, layout.pitch, row, column), layout.dot, list);
            if (!afterModule())
                return true;
        }
    }
    return true;
}

bool BuildModuleStrokes(const DataMatrixSymbol &symbol, const Mark2dLayout &layout, StrokeTransform &transform,
                        std::vector<std::vector<StrokeElement>> &lists)
{
    lists.clear();
    std::vector<StrokeElement> list;
    const bool fits = WalkModuleStrokes(symbol, layout, transform, list, [&] {
        if (list.size() >= kModuleListLimit) {
            lists.push_back(std::move(list));
            list.clear();
        }
        return true;
    });
    if (!list.empty())
        lists.push_back(std::move(list));
    return fits;
}

bool DrawMark2d(StrokePen &pen, QStringView params, const StrokeGeometry &geometry, TrackerFrame *tracker,
                model::EvalContext &eval)
{
    const model::MachineGeometry &g = geometry.machine;
    StrokeTransform t;
    Mark2dLayout layout;
    if (!BuildMark2dGeometry(params, t, layout, geometry, tracker, eval))
        return false;
    const QString text = datasources::DecodeCaretControls(model::ExpandField(params, MARK2D_FIELD_TEXT));
    const std::int32_t rx = layout.pitchX / 3;
    Truncation trunc;
    SetDotRadii({rx, trunc.Scale(trunc.Scale(rx, Magnitude(g.FieldX), Magnitude(g.StepX)), Magnitude(g.StepY),
                                 Magnitude(g.FieldY))});

    DataMatrixMessage message;
    const auto symbol = EncodeDataMatrix(layout.columns, layout.rows, layout.encoding, text, &message);
    if (!symbol) {
        if (message.textId != 0)
            eval.messages.append(DataMatrixMessageText(message));
        return false;
    }
    if (tracker) {
        // The columns and rows run along X and Y the way the field's axes run: down the steps
        // on a negative field, up them on a positive one. Spans are formed in 64 bits: a pitch
        // the dialog takes times the columns of a large symbol goes beyond 32 bits.
        const std::int64_t columnsSpan = std::int64_t(symbol->Columns() - 1) * layout.pitchX;
        tracker->right = trunc.Fit(tracker->right + (g.FieldX < 0 ? -columnsSpan : columnsSpan));
        const std::int64_t rowsSpan = trunc.Scale(
            trunc.Scale(std::int64_t(symbol->Rows() - 1) * layout.pitchX, Magnitude(g.FieldX), Magnitude(g.FieldY)),
            Magnitude(g.StepY), Magnitude(g.StepX));
        tracker->top = trunc.Fit(tracker->top + (g.FieldY < 0 ? -rowsSpan : rowsSpan));
    }
    const QString source = model::GetField(params, MARK2D_FIELD_SOURCE);
    if (text.startsWith(u'@') && !source.isEmpty() && IsRunTimeSource(source.at(0))) {
        eval.messages.append(model::g_language.GetString(kText2dRunTimeVariable));
        return false;
    }
    // The preview refuses what the marking refuses, with the same reason.
    QString tooLarge;
    if (!ModuleStrokesFit(*symbol, layout, &tooLarge)) {
        eval.messages.append(tooLarge);
        return false;
    }
    if (trunc.OutOfRange() || !FollowModules(pen, *symbol, t, layout.pitch, t.wAsY)) {
        eval.messages.append(OutOfRangeMessage());
        return false;
    }
    return true;
}

} // namespace geometry
