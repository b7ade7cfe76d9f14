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
constexpr int kSamplesPerSpan = 16;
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

// A block definition: entities drawn wherever an INSERT places the block's base point. They
// are flattened the first time the block is inserted and copied from there on, so a drawing
// whose blocks insert each other many times over walks each block once.
struct Block {
    QPointF base;
    std::vector<Entity> entities;
    std::optional<std::vector<Path>> flattened;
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
    bool draw(const std::vector<Entity> &entities, int depth);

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
    bool insert(const Entity &e, int depth);
    const std::vector<Path> *flatten(Block &block, const Entity &insert, int depth);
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
            return fail(line, QStringLiteral("a group code was expected, not \"%1\"").arg(QString::fromLatin1(codeText.first(std::min<qsizetype>(codeText.size(), 40)))));
        if (!nextLine(value))
            return fail(line, QStringLiteral("the group code %1 has no value").arg(code));
        if (code != 999) // comments
            m_groups.push_back({code, value, line});
    }
    return true;
}

bool DxfReader::number(const Group &g, double &value, double limit)
{
    const auto [ptr, ec] = std::from_chars(g.value.data(), g.value.data() + g.value.size(), value);
    if (g.value.isEmpty() || ec != std::errc() || ptr != g.value.data() + g.value.size() || !std::isfinite(value)
        || std::abs(value) > limit)
        return fail(g.line, QStringLiteral("\"%1\" is not a usable number").arg(QString::fromLatin1(g.value.first(std::min<qsizetype>(g.value.size(), 40)))));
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

    // de Boor's algorithm in homogeneous coordinates on knot span k (knots[k] <= t <= knots[k + 1]),
    // sampled evenly over each span.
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
    Path path;
    for (std::size_t span = p; span < n; ++span) {
        if (knots[span + 1] <= knots[span])
            continue;
        if (m_points + path.size() > kMaxPoints)
            return fail(e.line, QStringLiteral("too many strokes (more than %1 points)").arg(kMaxPoints));
        for (int s = path.empty() ? 0 : 1; s <= kSamplesPerSpan; ++s)
            path.push_back(evaluate(knots[span] + (knots[span + 1] - knots[span]) * s / kSamplesPerSpan, span));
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
            return fail(e.line, QStringLiteral("%1 outside a BLOCK").arg(QString::fromLatin1(e.type.first(std::min<qsizetype>(e.type.size(), 40)))));
        } else {
            block->entities.push_back(e);
        }
    }
    return !block || fail(sectionLine, QStringLiteral("a BLOCK without its ENDBLK"));
}

// The block's entities, scaled, turned and moved to the insertion point, once per cell of the
// INSERT's array.
bool DxfReader::insert(const Entity &e, int depth)
{
    QByteArray name;
    for (const Group &g : e.groups)
        if (g.code == 2 && name.isEmpty())
            name = g.value.toByteArray().toUpper();
    const auto found = m_blocks.find(name);
    if (found == m_blocks.end())
        return fail(e.line, QStringLiteral("INSERT of the unknown block \"%1\"").arg(QString::fromLatin1(name.left(40))));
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
    const std::vector<Path> *flattened = flatten(block, e, depth);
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

// The block's entities flattened in its own coordinates, drawn the first time `insert` asks
// for them and kept; their points leave the drawing's count for the blocks' own. A block that
// inserts itself, directly or through others, is not flattened before its own INSERT asks for
// it again, so it nests until the depth bound stops it.
const std::vector<Path> *DxfReader::flatten(Block &block, const Entity &insert, int depth)
{
    if (!block.flattened) {
        const std::size_t first = m_paths.size();
        if (!draw(block.entities, depth + 1))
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
        block.flattened.emplace(std::make_move_iterator(m_paths.begin() + std::ptrdiff_t(first)),
                                std::make_move_iterator(m_paths.end()));
        m_paths.resize(first);
    }
    return &*block.flattened;
}

bool DxfReader::draw(const std::vector<Entity> &entities, int depth)
{
    for (std::size_t i = 0; i < entities.size(); ++i) {
        const Entity &e = entities[i];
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
            ok = insert(e, depth);
        else if (e.type != "VIEWPORT")
            ok = fail(e.line, QStringLiteral("the entity %1 cannot be converted").arg(QString::fromLatin1(e.type.first(std::min<qsizetype>(e.type.size(), 40)))));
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
            } else if (name == "ENTITIES") {
                readEntities(i, m_entities);
            } else {
                while (i < m_groups.size() && !(m_groups[i].code == 0 && m_groups[i].value == "ENDSEC"))
                    ++i;
                if (i >= m_groups.size())
                    fail(g.line, QStringLiteral("the section %1 has no ENDSEC").arg(QString::fromLatin1(name.first(std::min<qsizetype>(name.size(), 40)))));
            }
        }
    }
    if (m_error.isEmpty())
        draw(m_entities, 0);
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
