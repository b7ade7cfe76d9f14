#include "tools/qz32/dxf_drawing.h"

#include "tools/qz32/arc_points.h"
#include "tools/qz32/stroke_builder.h"

#include <QPointF>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <vector>

namespace qz32 {

namespace {

constexpr double kMaxCoordinate = 1e12;
constexpr int kMaxSplineDegree = 10;
// A spline's knot span is halved at most this often as it is flattened: a corner of the curve,
// which no chord follows more closely, ends the halving there.
constexpr int kMaxSplineHalvings = 16;
// Points the drawing makes, every copy an INSERT places counted once: far beyond any logo a
// stylus marks.
constexpr std::size_t kMaxPoints = 1'000'000;
// Points kept for the blocks, each flattened once in its own coordinates (a block within a
// block keeps its copies there too). With the bound above this bounds the work any drawing can
// cause, while a drawing wrapped in a level or two of blocks (more, when it is smaller) converts
// as it would unwrapped.
constexpr std::size_t kMaxBlockPoints = 2 * kMaxPoints;
constexpr int kMaxBlockDepth = 16;
constexpr double kMaxCopies = 100'000;

// Millimetres per drawing unit, by $INSUNITS.
constexpr double kUnitMm[] = {
    1, 25.4, 304.8, 1609344, 1, 10, 1000, 1e6, 25.4e-6, 0.0254, 914.4,
    1e-7, 1e-6, 1e-3, 100, 1e4, 1e5, 1e12, 1.495978707e14, 9.4607304725808e18, 3.0856775814913673e19,
};

// Up to 40 bytes of the file as a refusal quotes them: a control character, which would show
// as nothing or as a box, by its code.
QString shown(QByteArrayView bytes)
{
    QString text;
    for (const char c : bytes.first(std::min<qsizetype>(bytes.size(), 40))) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            text += QStringLiteral("<0x%1>").arg(QString::number(byte, 16).toUpper().rightJustified(2, u'0'));
        else
            text += QChar(byte);
    }
    return text;
}

struct Group {
    int code = 0;
    QByteArrayView value;
    int line = 0; // of the code
};

struct Entity {
    QByteArrayView type;
    int line = 0;
    std::vector<Group> groups;
};

using Path = std::vector<QPointF>;

// What a layer lets the drawing show: everything, nothing but the blocks its inserts place
// (a layer that is off), or nothing at all (a frozen layer).
enum class LayerState { Shown, Off, Frozen };

// A block definition: entities drawn wherever an INSERT places the block's base point. They
// are flattened the first time the block is inserted and copied from there on, so a drawing
// whose blocks insert each other many times over walks each block once; twice at most, as its
// entities on layer 0 are shown or not by the layer of the INSERT (flattened[1]: not shown).
struct Block {
    QPointF base;
    std::vector<Entity> entities;
    std::optional<std::vector<Path>> flattened[2];
};

class DxfReader {
public:
    explicit DxfReader(QByteArrayView text) : m_text(text) {}
    Conversion read();

private:
    bool readGroups();
    bool readHeader(std::size_t &i);
    bool readEntities(std::size_t &i, std::vector<Entity> &entities);
    bool readBlocks(std::size_t &i);
    bool readLayers(std::size_t &i);
    // `layerZero`: what the layer of the INSERT that places these entities lets them show when
    // they are on layer 0; the ENTITIES section's own are on layer 0 itself.
    bool draw(const std::vector<Entity> &entities, int depth, LayerState layerZero);
    bool visibility(const Entity &e, LayerState layerZero, LayerState &state);
    LayerState layerState(const QByteArray &name) const;

    bool number(const Group &g, double &value, double limit = kMaxCoordinate);
    bool real(const Entity &e, int code, double &value, std::optional<double> fallback = std::nullopt);
    bool integer(const Entity &e, int code, int &value, int fallback);
    bool mirrored(const Entity &e, bool &mirror);

    bool line(const Entity &e);
    bool arc(const Entity &e, bool circle);
    bool ellipse(const Entity &e);
    bool lwpolyline(const Entity &e);
    bool polyline(const std::vector<Entity> &entities, std::size_t &i);
    bool spline(const Entity &e);
    bool insert(const Entity &e, int depth, LayerState layer);
    const std::vector<Path> *flatten(Block &block, const Entity &insert, int depth, LayerState layer);
    bool vertices(const Entity &owner, const std::vector<std::pair<QPointF, double>> &points, bool closed, bool mirror);
    bool addPath(Path path, const Entity &e);

    bool fail(int line, const QString &what);

    QByteArrayView m_text;
    std::vector<Group> m_groups;
    QString m_error;
    std::vector<Path> m_paths;
    std::size_t m_points = 0;      // in m_paths
    std::size_t m_blockPoints = 0; // in the blocks' flattened paths
    int m_units = 0;
    std::optional<int> m_measurement;
    std::optional<QPointF> m_extMin, m_extMax;
    std::map<QByteArray, Block> m_blocks; // by upper-case name
    std::map<QByteArray, LayerState> m_layers; // by upper-case name; a layer not listed is shown
    std::vector<Entity> m_entities;
};

bool DxfReader::fail(int line, const QString &what)
{
    if (m_error.isEmpty())
        m_error = line > 0 ? QStringLiteral("DXF line %1: %2").arg(line).arg(what) : what;
    return false;
}

bool DxfReader::readGroups()
{
    qsizetype pos = 0;
    int lineNumber = 0;
    auto nextLine = [&](QByteArrayView &line) {
        if (pos >= m_text.size())
            return false;
        qsizetype end = m_text.indexOf('\n', pos);
        if (end < 0)
            end = m_text.size();
        line = m_text.sliced(pos, end - pos).trimmed();
        pos = end + 1;
        ++lineNumber;
        return true;
    };
    QByteArrayView codeText, value;
    while (nextLine(codeText)) {
        if (codeText.isEmpty() && pos >= m_text.size())
            break; // a last line break
        const int line = lineNumber;
        int code = 0;
        const auto [ptr, ec] = std::from_chars(codeText.data(), codeText.data() + codeText.size(), code);
        if (codeText.isEmpty() || ec != std::errc() || ptr != codeText.data() + codeText.size() || code < 0)
            return fail(line, QStringLiteral("a group code was expected, not \"%1\"").arg(shown(codeText)));
        if (!nextLine(value))
            return fail(line, QStringLiteral("the group code %1 has no value").arg(code));
        if (code != 999) // comments
            m_groups.push_back({code, value, line});
        // What follows the end marker is not the drawing's (an end-of-file byte, say).
        if (code == 0 && value == "EOF")
            break;
    }
    return true;
}

bool DxfReader::number(const Group &g, double &value, double limit)
{
    const auto [ptr, ec] = std::from_chars(g.value.data(), g.value.data() + g.value.size(), value);
    if (g.value.isEmpty() || ec != std::errc() || ptr != g.value.data() + g.value.size() || !std::isfinite(value)
        || std::abs(value) > limit)
        return fail(g.line, QStringLiteral("\"%1\" is not a usable number").arg(shown(g.value)));
    return true;
}

// The first value of group `code`; without one `fallback`, or a failure when there is none.
bool DxfReader::real(const Entity &e, int code, double &value, std::optional<double> fallback)
{
    for (const Group &g : e.groups)
        if (g.code == code)
            return number(g, value);
    if (!fallback)
        return fail(e.line, QStringLiteral("%1 without its group %2").arg(QString::fromLatin1(e.type)).arg(code));
    value = *fallback;
    return true;
}

bool DxfReader::integer(const Entity &e, int code, int &value, int fallback)
{
    double v = fallback;
    if (!real(e, code, v, fallback))
        return false;
    if (v != std::trunc(v) || std::abs(v) > std::numeric_limits<int>::max())
        return fail(e.line, QStringLiteral("the group %1 of %2 is not a whole number").arg(code).arg(QString::fromLatin1(e.type)));
    value = int(v);
    return true;
}

// Planar entities lie in the drawing plane seen from above or from below; seen from below
// (extrusion 0,0,-1) their x runs the other way.
bool DxfReader::mirrored(const Entity &e, bool &mirror)
{
    double nx = 0, ny = 0, nz = 1;
    if (!real(e, 210, nx, 0.0) || !real(e, 220, ny, 0.0) || !real(e, 230, nz, 1.0))
        return false;
    if (nx != 0 || ny != 0 || nz == 0)
        return fail(e.line, QStringLiteral("%1 is not in the drawing plane").arg(QString::fromLatin1(e.type)));
    mirror = nz < 0;
    return true;
}

bool DxfReader::addPath(Path path, const Entity &e)
{
    m_points += path.size();
    if (m_points > kMaxPoints)
        return fail(e.line, QStringLiteral("too many strokes (more than %1 points)").arg(kMaxPoints));
    m_paths.push_back(std::move(path));
    return true;
}

bool DxfReader::line(const Entity &e)
{
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    return real(e, 10, x0) && real(e, 20, y0) && real(e, 11, x1) && real(e, 21, y1)
        && addPath({{x0, y0}, {x1, y1}}, e);
}

bool DxfReader::arc(const Entity &e, bool circle)
{
    double cx = 0, cy = 0, r = 0, start = 0, end = 360;
    bool mirror = false;
    if (!real(e, 10, cx) || !real(e, 20, cy) || !real(e, 40, r) || !mirrored(e, mirror))
        return false;
    if (!circle && (!real(e, 50, start) || !real(e, 51, end)))
        return false;
    if (r <= 0)
        return fail(e.line, QStringLiteral("%1 with a radius of %2").arg(QString::fromLatin1(e.type)).arg(r));
    double sweep = std::fmod(end - start, 360.0);
    if (circle || sweep <= 0)
        sweep += 360;
    const double a0 = start * std::numbers::pi / 180;
    Path path{QPointF(cx + r * std::cos(a0), cy + r * std::sin(a0))};
    for (const QPointF &p : ArcPoints({cx, cy}, r, a0, sweep * std::numbers::pi / 180))
        path.push_back(p);
    if (mirror)
        for (QPointF &p : path)
            p.setX(-p.x());
    return addPath(std::move(path), e);
}

bool DxfReader::ellipse(const Entity &e)
{
    double cx = 0, cy = 0, mx = 0, my = 0, ratio = 0, start = 0, end = 0;
    bool mirror = false;
    if (!real(e, 10, cx) || !real(e, 20, cy) || !real(e, 11, mx) || !real(e, 21, my) || !real(e, 40, ratio)
        || !real(e, 41, start, 0.0) || !real(e, 42, end, 2 * std::numbers::pi) || !mirrored(e, mirror))
        return false;
    if (!(ratio > 0 && ratio <= 1) || (mx == 0 && my == 0))
        return fail(e.line, QStringLiteral("ELLIPSE without a usable axis"));
    // The minor axis is the major one turned a quarter about the extrusion direction.
    const double turn = mirror ? -1 : 1;
    const QPointF major(mx, my), minor(-turn * my * ratio, turn * mx * ratio);
    double sweep = std::fmod(end - start, 2 * std::numbers::pi);
    if (sweep <= 1e-12)
        sweep += 2 * std::numbers::pi;
    Path path;
    for (const QPointF &unit : ArcPoints({0, 0}, 1, start, sweep)) {
        if (path.empty())
            path.push_back(QPointF(cx, cy) + major * std::cos(start) + minor * std::sin(start));
        path.push_back(QPointF(cx, cy) + major * unit.x() + minor * unit.y());
    }
    return addPath(std::move(path), e);
}

// A run of vertices with the bulge of the segment that leaves each.
bool DxfReader::vertices(const Entity &owner, const std::vector<std::pair<QPointF, double>> &points, bool closed,
                         bool mirror)
{
    if (points.empty())
        return true;
    Path path{points.front().first};
    const std::size_t segments = closed ? points.size() : points.size() - 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const QPointF from = points[i].first, to = points[(i + 1) % points.size()].first;
        for (const QPointF &p : BulgePoints(from, to, points[i].second))
            path.push_back(p);
    }
    if (mirror)
        for (QPointF &p : path)
            p.setX(-p.x());
    return addPath(std::move(path), owner);
}

bool DxfReader::lwpolyline(const Entity &e)
{
    int flags = 0;
    bool mirror = false;
    if (!integer(e, 70, flags, 0) || !mirrored(e, mirror))
        return false;
    std::vector<std::pair<QPointF, double>> points;
    for (const Group &g : e.groups) {
        double v = 0;
        if (g.code != 10 && g.code != 20 && g.code != 42)
            continue;
        if (!number(g, v))
            return false;
        // Each vertex is x, then y, then perhaps a bulge.
        const bool open = !points.empty() && std::isnan(points.back().first.y());
        if (g.code == 10 ? open : points.empty() || (g.code == 20) != open)
            return fail(g.line, QStringLiteral("LWPOLYLINE with a vertex out of order"));
        if (g.code == 10)
            points.push_back({QPointF(v, std::numeric_limits<double>::quiet_NaN()), 0.0});
        else if (g.code == 20)
            points.back().first.setY(v);
        else
            points.back().second = v;
    }
    if (!points.empty() && std::isnan(points.back().first.y()))
        return fail(e.line, QStringLiteral("LWPOLYLINE with a vertex out of order"));
    return vertices(e, points, flags & 1, mirror);
}

// A POLYLINE and the VERTEX entities up to its SEQEND.
bool DxfReader::polyline(const std::vector<Entity> &entities, std::size_t &i)
{
    const Entity &e = entities[i];
    int flags = 0;
    bool mirror = false;
    if (!integer(e, 70, flags, 0) || !mirrored(e, mirror))
        return false;
    if (flags & (16 | 64))
        return fail(e.line, QStringLiteral("POLYLINE meshes cannot be converted"));
    std::vector<std::pair<QPointF, double>> points;
    for (++i; i < entities.size() && entities[i].type == "VERTEX"; ++i) {
        const Entity &v = entities[i];
        double x = 0, y = 0, bulge = 0;
        int vertexFlags = 0;
        if (!real(v, 10, x) || !real(v, 20, y) || !real(v, 42, bulge, 0.0) || !integer(v, 70, vertexFlags, 0))
            return false;
        if (vertexFlags & 16)
            continue; // a control point of the spline frame, not on the curve
        points.push_back({QPointF(x, y), bulge});
    }
    if (i >= entities.size() || entities[i].type != "SEQEND")
        return fail(e.line, QStringLiteral("POLYLINE without its SEQEND"));
    return vertices(e, points, flags & 1, mirror);
}

bool DxfReader::spline(const Entity &e)
{
    int degree = 0;
    if (!integer(e, 71, degree, 0))
        return false;
    std::vector<double> knots, weights, xs, ys;
    for (const Group &g : e.groups) {
        double v = 0;
        std::vector<double> *list = g.code == 40 ? &knots : g.code == 41 ? &weights : g.code == 10 ? &xs
                                  : g.code == 20 ? &ys : nullptr;
        if (!list)
            continue;
        if (!number(g, v))
            return false;
        list->push_back(v);
    }
    const std::size_t n = xs.size();
    if (degree < 1 || degree > kMaxSplineDegree)
        return fail(e.line, QStringLiteral("SPLINE of degree %1 (1 to %2 can be converted)").arg(degree).arg(kMaxSplineDegree));
    if (ys.size() != n || n < std::size_t(degree) + 1)
        return fail(e.line, QStringLiteral("SPLINE needs at least %1 control points with x and y").arg(degree + 1));
    if (knots.size() != n + std::size_t(degree) + 1)
        return fail(e.line, QStringLiteral("SPLINE with %1 knots where its control points need %2").arg(knots.size()).arg(n + degree + 1));
    if (!std::is_sorted(knots.begin(), knots.end()))
        return fail(e.line, QStringLiteral("SPLINE with knots out of order"));
    if (weights.empty())
        weights.assign(n, 1.0);
    if (weights.size() != n || std::any_of(weights.begin(), weights.end(), [](double w) { return !(w > 0); }))
        return fail(e.line, QStringLiteral("SPLINE weights must be positive, one per control point"));
    const std::size_t p = std::size_t(degree);
    const double t0 = knots[p], t1 = knots[n];
    if (!(t1 > t0))
        return fail(e.line, QStringLiteral("SPLINE with an empty knot range"));

    // de Boor's algorithm in homogeneous coordinates on knot span k (knots[k] <= t <= knots[k + 1]).
    auto evaluate = [&](double t, std::size_t k) {
        std::vector<double> dx(p + 1), dy(p + 1), dw(p + 1);
        for (std::size_t j = 0; j <= p; ++j) {
            const std::size_t c = k - p + j;
            dw[j] = weights[c];
            dx[j] = xs[c] * weights[c];
            dy[j] = ys[c] * weights[c];
        }
        for (std::size_t r = 1; r <= p; ++r) {
            for (std::size_t j = p; j >= r; --j) {
                const std::size_t c = k - p + j;
                const double span = knots[c + p + 1 - r] - knots[c];
                const double a = span == 0 ? 0 : (t - knots[c]) / span;
                dx[j] = (1 - a) * dx[j - 1] + a * dx[j];
                dy[j] = (1 - a) * dy[j - 1] + a * dy[j];
                dw[j] = (1 - a) * dw[j - 1] + a * dw[j];
            }
        }
        return QPointF(dx[p] / dw[p], dy[p] / dw[p]);
    };
    // The curve lies within its control points' box; a chord may lie off the curve by as much
    // as a chord of ArcPoints lies off a circle as large as that box, and may turn from the
    // curve by no more than a chord of an arc turns from its circle (the turn between the
    // chords to and from the middle of its piece is half that). So a circle drawn as a spline
    // is flattened as finely as drawn as a CIRCLE, and a small tight bend of a large spline
    // more finely still.
    const auto [left, right] = std::minmax_element(xs.begin(), xs.end());
    const auto [bottom, top] = std::minmax_element(ys.begin(), ys.end());
    const double radius = std::max(*right - *left, *top - *bottom) / 2;
    const double tolerance = radius * (1 - std::cos(kMaxArcStep / 2));
    const double maxTurn = std::sin(kMaxArcStep / 2);
    auto offChord = [](QPointF q, QPointF a, QPointF b) {
        const QPointF ab = b - a, aq = q - a;
        const double length2 = QPointF::dotProduct(ab, ab);
        const double s = length2 == 0 ? 0 : std::clamp(QPointF::dotProduct(aq, ab) / length2, 0.0, 1.0);
        const QPointF off = aq - ab * s;
        return std::hypot(off.x(), off.y());
    };
    Path path;
    // Appends the points that flatten span k from t0 (at a) to t1 (at b), a already in the path.
    auto flattenPiece = [&](auto &self, std::size_t k, double t0, QPointF a, double t1, QPointF b, int halvings) -> void {
        const double tm = (t0 + t1) / 2;
        const QPointF m = evaluate(tm, k);
        const QPointF in = m - a, out = b - m;
        const double lengths = std::hypot(in.x(), in.y()) * std::hypot(out.x(), out.y());
        const bool close = offChord(m, a, b) <= tolerance && offChord(evaluate((t0 + tm) / 2, k), a, b) <= tolerance
                        && offChord(evaluate((tm + t1) / 2, k), a, b) <= tolerance
                        && std::abs(in.x() * out.y() - in.y() * out.x()) <= maxTurn * lengths
                        && QPointF::dotProduct(in, out) >= 0;
        if (close || halvings >= kMaxSplineHalvings) {
            path.push_back(b);
            return;
        }
        self(self, k, t0, a, tm, m, halvings + 1);
        self(self, k, tm, m, t1, b, halvings + 1);
    };
    for (std::size_t span = p; span < n; ++span) {
        if (knots[span + 1] <= knots[span])
            continue;
        if (m_points + path.size() > kMaxPoints)
            return fail(e.line, QStringLiteral("too many strokes (more than %1 points)").arg(kMaxPoints));
        // Four pieces to start with, so that a span that bends both ways is seen to bend.
        double from = knots[span];
        QPointF a = evaluate(from, span);
        if (path.empty())
            path.push_back(a);
        for (int piece = 1; piece <= 4; ++piece) {
            const double to = piece == 4 ? knots[span + 1] : knots[span] + (knots[span + 1] - knots[span]) * piece / 4;
            const QPointF b = evaluate(to, span);
            flattenPiece(flattenPiece, span, from, a, to, b, 0);
            from = to;
            a = b;
        }
    }
    return addPath(std::move(path), e);
}

bool DxfReader::readHeader(std::size_t &i)
{
    QByteArrayView variable;
    for (; i < m_groups.size(); ++i) {
        const Group &g = m_groups[i];
        if (g.code == 0)
            return g.value == "ENDSEC" || fail(g.line, QStringLiteral("the HEADER section has no ENDSEC"));
        if (g.code == 9) {
            variable = g.value;
            continue;
        }
        double v = 0;
        if (variable == "$INSUNITS" && g.code == 70) {
            if (!number(g, v))
                return false;
            if (v != std::trunc(v) || v < 0 || v >= double(std::size(kUnitMm)))
                return fail(g.line, QStringLiteral("the drawing unit %1 is unknown").arg(v));
            m_units = int(v);
        } else if (variable == "$MEASUREMENT" && g.code == 70) {
            if (!number(g, v))
                return false;
            m_measurement = v == 0 ? 0 : 1;
        } else if ((variable == "$EXTMIN" || variable == "$EXTMAX") && (g.code == 10 || g.code == 20)) {
            // An empty drawing has extents of +-1e20; they are checked before use.
            if (!number(g, v, std::numeric_limits<double>::max()))
                return false;
            std::optional<QPointF> &corner = variable == "$EXTMIN" ? m_extMin : m_extMax;
            if (!corner)
                corner = QPointF();
            (g.code == 10 ? corner->rx() : corner->ry()) = v;
        }
    }
    return fail(0, QStringLiteral("the HEADER section has no ENDSEC"));
}

// The entities up to the section's ENDSEC, each with its groups.
bool DxfReader::readEntities(std::size_t &i, std::vector<Entity> &entities)
{
    for (; i < m_groups.size(); ++i) {
        const Group &g = m_groups[i];
        if (g.code == 0 && g.value == "ENDSEC")
            return true;
        if (g.code == 0)
            entities.push_back({g.value, g.line, {}});
        else if (entities.empty())
            return fail(g.line, QStringLiteral("a section of entities must start with an entity"));
        else
            entities.back().groups.push_back(g);
    }
    return fail(0, QStringLiteral("a section of entities has no ENDSEC"));
}

// The states of the layers of the LAYER table, the other tables skipped: a negative colour
// (group 62) turns a layer off, bit 1 of its flags (group 70) freezes it.
bool DxfReader::readLayers(std::size_t &i)
{
    std::vector<Entity> entries;
    if (!readEntities(i, entries))
        return false;
    for (const Entity &e : entries) {
        if (e.type != "LAYER")
            continue;
        int colour = 7, flags = 0;
        if (!integer(e, 62, colour, 7) || !integer(e, 70, flags, 0))
            return false;
        for (const Group &g : e.groups)
            if (g.code == 2) {
                m_layers[g.value.toByteArray().toUpper()] = flags & 1 ? LayerState::Frozen
                                                            : colour < 0 ? LayerState::Off
                                                                         : LayerState::Shown;
                break;
            }
    }
    return true;
}

// Each BLOCK and the entities up to its ENDBLK.
bool DxfReader::readBlocks(std::size_t &i)
{
    const int sectionLine = i < m_groups.size() ? m_groups[i].line : 0;
    std::vector<Entity> entities;
    if (!readEntities(i, entities))
        return false;
    Block *block = nullptr;
    for (const Entity &e : entities) {
        if (e.type == "BLOCK") {
            QByteArray name;
            for (const Group &g : e.groups)
                if (g.code == 2 && name.isEmpty())
                    name = g.value.toByteArray().toUpper();
            double x = 0, y = 0;
            if (!real(e, 10, x, 0.0) || !real(e, 20, y, 0.0))
                return false;
            if (name.isEmpty() || m_blocks.count(name))
                return fail(e.line, QStringLiteral("a BLOCK without a name of its own"));
            block = &m_blocks[name];
            block->base = QPointF(x, y);
        } else if (e.type == "ENDBLK") {
            block = nullptr;
        } else if (!block) {
            return fail(e.line, QStringLiteral("%1 outside a BLOCK").arg(shown(e.type)));
        } else {
            block->entities.push_back(e);
        }
    }
    return !block || fail(sectionLine, QStringLiteral("a BLOCK without its ENDBLK"));
}

// The block's entities, scaled, turned and moved to the insertion point, once per cell of the
// INSERT's array.
bool DxfReader::insert(const Entity &e, int depth, LayerState layer)
{
    QByteArray name;
    for (const Group &g : e.groups)
        if (g.code == 2 && name.isEmpty())
            name = g.value.toByteArray().toUpper();
    const auto found = m_blocks.find(name);
    if (found == m_blocks.end())
        return fail(e.line, QStringLiteral("INSERT of the unknown block \"%1\"").arg(shown(name)));
    if (depth >= kMaxBlockDepth)
        return fail(e.line, QStringLiteral("blocks nested deeper than %1").arg(kMaxBlockDepth));
    double x = 0, y = 0, sx = 1, sy = 1, angle = 0, dx = 0, dy = 0;
    int columns = 1, rows = 1;
    bool mirror = false;
    if (!real(e, 10, x) || !real(e, 20, y) || !real(e, 41, sx, 1.0) || !real(e, 42, sy, 1.0) || !real(e, 50, angle, 0.0)
        || !integer(e, 70, columns, 1) || !integer(e, 71, rows, 1) || !real(e, 44, dx, 0.0) || !real(e, 45, dy, 0.0)
        || !mirrored(e, mirror))
        return false;
    if (columns < 1 || rows < 1 || double(columns) * rows > kMaxCopies)
        return fail(e.line, QStringLiteral("INSERT with %1 columns and %2 rows").arg(columns).arg(rows));

    Block &block = found->second;
    const std::vector<Path> *flattened = flatten(block, e, depth, layer);
    if (!flattened)
        return false;
    const std::vector<Path> &drawn = *flattened;
    if (drawn.empty())
        return true;

    const double c = std::cos(angle * std::numbers::pi / 180), s = std::sin(angle * std::numbers::pi / 180);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            for (const Path &path : drawn) {
                Path placed;
                placed.reserve(path.size());
                for (const QPointF &p : path) {
                    const double px = (p.x() - block.base.x()) * sx + column * dx;
                    const double py = (p.y() - block.base.y()) * sy + row * dy;
                    const double wx = x + c * px - s * py;
                    placed.emplace_back(mirror ? -wx : wx, y + s * px + c * py);
                }
                if (!addPath(std::move(placed), e))
                    return false;
            }
        }
    }
    return true;
}

// The block's entities flattened in its own coordinates, drawn the first time `insert` on a
// layer in that state asks for them and kept; their points leave the drawing's count for the
// blocks' own. A block that inserts itself, directly or through others, is not flattened
// before its own INSERT asks for it again, so it nests until the depth bound stops it.
const std::vector<Path> *DxfReader::flatten(Block &block, const Entity &insert, int depth, LayerState layer)
{
    std::optional<std::vector<Path>> &flattened = block.flattened[layer == LayerState::Shown ? 0 : 1];
    if (!flattened) {
        const std::size_t first = m_paths.size();
        if (!draw(block.entities, depth + 1, layer))
            return nullptr;
        std::size_t points = 0;
        for (std::size_t i = first; i < m_paths.size(); ++i)
            points += m_paths[i].size();
        m_points -= points;
        m_blockPoints += points;
        if (m_blockPoints > kMaxBlockPoints) {
            fail(insert.line, QStringLiteral("blocks too large (more than %1 points kept for their copies)")
                                  .arg(kMaxBlockPoints));
            return nullptr;
        }
        flattened.emplace(std::make_move_iterator(m_paths.begin() + std::ptrdiff_t(first)),
                          std::make_move_iterator(m_paths.end()));
        m_paths.resize(first);
    }
    return &*flattened;
}

// Whether the drawing shows `e` in model space, and what its layer lets it show: an entity in
// paper space (group 67 = 1), an invisible one (group 60 = 1) and one on a layer that is off or
// frozen are not shown, except that an INSERT on a layer that is off still places the block's
// entities on other layers.
bool DxfReader::visibility(const Entity &e, LayerState layerZero, LayerState &state)
{
    int space = 0, invisible = 0;
    if (!integer(e, 67, space, 0) || !integer(e, 60, invisible, 0))
        return false;
    QByteArray layer = "0";
    for (const Group &g : e.groups)
        if (g.code == 8) {
            layer = g.value.toByteArray().toUpper();
            break;
        }
    state = layer == "0" ? layerZero : layerState(layer);
    if (space == 1 || invisible == 1)
        state = LayerState::Frozen;
    return true;
}

LayerState DxfReader::layerState(const QByteArray &name) const
{
    const auto found = m_layers.find(name);
    return found == m_layers.end() ? LayerState::Shown : found->second;
}

bool DxfReader::draw(const std::vector<Entity> &entities, int depth, LayerState layerZero)
{
    for (std::size_t i = 0; i < entities.size(); ++i) {
        const Entity &e = entities[i];
        LayerState state = LayerState::Shown;
        if (!visibility(e, layerZero, state))
            return false;
        if (state == LayerState::Frozen || (state == LayerState::Off && e.type != "INSERT")) {
            // The vertices and attributes of an entity not shown go with it.
            while (i + 1 < entities.size()
                   && (entities[i + 1].type == "VERTEX" || entities[i + 1].type == "ATTRIB"
                       || entities[i + 1].type == "SEQEND"))
                ++i;
            continue;
        }
        bool ok = true;
        if (e.type == "LINE")
            ok = line(e);
        else if (e.type == "ARC" || e.type == "CIRCLE")
            ok = arc(e, e.type == "CIRCLE");
        else if (e.type == "ELLIPSE")
            ok = ellipse(e);
        else if (e.type == "LWPOLYLINE")
            ok = lwpolyline(e);
        else if (e.type == "POLYLINE")
            ok = polyline(entities, i);
        else if (e.type == "SPLINE")
            ok = spline(e);
        else if (e.type == "INSERT")
            ok = insert(e, depth, state);
        else if (e.type != "VIEWPORT")
            ok = fail(e.line, QStringLiteral("the entity %1 cannot be converted").arg(shown(e.type)));
        if (!ok)
            return false;
    }
    return true;
}

Conversion DxfReader::read()
{
    Conversion result;
    if (readGroups()) {
        for (std::size_t i = 0; i < m_groups.size() && m_error.isEmpty(); ++i) {
            const Group &g = m_groups[i];
            if (g.code == 0 && g.value == "EOF")
                break;
            if (g.code != 0 || g.value != "SECTION") {
                fail(g.line, QStringLiteral("a SECTION was expected"));
                break;
            }
            if (++i >= m_groups.size() || m_groups[i].code != 2) {
                fail(g.line, QStringLiteral("a SECTION without its name"));
                break;
            }
            const QByteArrayView name = m_groups[i].value;
            ++i;
            if (name == "HEADER") {
                readHeader(i);
            } else if (name == "BLOCKS") {
                readBlocks(i);
            } else if (name == "TABLES") {
                readLayers(i);
            } else if (name == "ENTITIES") {
                readEntities(i, m_entities);
            } else {
                while (i < m_groups.size() && !(m_groups[i].code == 0 && m_groups[i].value == "ENDSEC"))
                    ++i;
                if (i >= m_groups.size())
                    fail(g.line, QStringLiteral("the section %1 has no ENDSEC").arg(shown(name)));
            }
        }
    }
    if (m_error.isEmpty())
        draw(m_entities, 0, layerState("0"));
    if (!m_error.isEmpty()) {
        result.error = m_error;
        return result;
    }
    if (m_paths.empty()) {
        result.error = QStringLiteral("the drawing holds no marked lines");
        return result;
    }

    const double mm = m_units == 0 && m_measurement == 0 ? kUnitMm[1] : kUnitMm[m_units];
    QPointF origin;
    if (m_extMin && m_extMax && m_extMin->x() <= m_extMax->x() && m_extMin->y() <= m_extMax->y()
        && std::abs(m_extMin->x()) <= kMaxCoordinate && std::abs(m_extMin->y()) <= kMaxCoordinate) {
        origin = *m_extMin;
    } else {
        origin = m_paths.front().front();
        for (const Path &path : m_paths)
            for (const QPointF &p : path)
                origin = QPointF(std::min(origin.x(), p.x()), std::min(origin.y(), p.y()));
    }
    StrokeBuilder builder(mm * kLogoUnitsPerMm);
    for (const Path &path : m_paths) {
        builder.MoveTo(path.front().x() - origin.x(), path.front().y() - origin.y());
        for (std::size_t i = 1; i < path.size(); ++i) {
            if (!builder.LineTo(path[i].x() - origin.x(), path[i].y() - origin.y())) {
                result.error = builder.Error();
                return result;
            }
        }
    }
    return TakeLogo(builder);
}

} // namespace

Conversion ReadDxfDrawing(QByteArrayView text)
{
    return DxfReader(text).read();
}

} // namespace qz32
