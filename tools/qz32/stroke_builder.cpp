/*
 * Turns pen moves into stroke elements. MoveTo only records the position and marks a jump pending,
 * and the next LineTo first emits that jump, so several moves in a row give one jump to the last.
 * append rounds each point times the scale, checks the 16-bit range and the element limit, and
 * makes any error sticky.
 */
#include "tools/qz32/stroke_builder.h"

#include <cmath>
#include <utility>

namespace qz32 {

namespace {

// Far beyond any glyph or logo; keeps a hostile file from exhausting memory.
constexpr std::size_t kMaxElements = 5'000'000;

} // namespace

void StrokeBuilder::MoveTo(double x, double y)
{
    m_x = x;
    m_y = y;
    m_jumpPending = true;
}

bool StrokeBuilder::LineTo(double x, double y)
{
    // An empty outline also starts with a jump: a new builder's LineTo(5, 0) gives a jump to (0,
    // 0), then a line.
    if (m_jumpPending || m_elements.empty()) {
        if (!append(geometry::STROKE_JUMP, m_x, m_y))
            return false;
        m_jumpPending = false;
    }
    m_x = x;
    m_y = y;
    return append(geometry::STROKE_LINE, x, y);
}

bool StrokeBuilder::EndAtCurrentPoint()
{
    // Compared after rounding, as append would store the point.
    const double x = std::round(m_x * m_scale), y = std::round(m_y * m_scale);
    if (!m_elements.empty() && m_elements.back().x == x && m_elements.back().y == y)
        return true;
    return append(geometry::STROKE_JUMP, m_x, m_y);
}

std::vector<geometry::StrokeElement> StrokeBuilder::Take()
{
    m_jumpPending = true;
    return std::exchange(m_elements, {});
}

bool StrokeBuilder::append(std::uint8_t op, double x, double y)
{
    if (!m_error.isEmpty())
        return false;
    const double rx = std::round(x * m_scale), ry = std::round(y * m_scale);
    // With scale 111, x = 300 rounds to 33300 and fails.
    if (!(rx >= -32768 && rx <= 32767 && ry >= -32768 && ry <= 32767)) {
        m_error = QStringLiteral("point outside the range of a shape file (-32768 to 32767)");
        return false;
    }
    if (m_elements.size() >= kMaxElements) {
        m_error = QStringLiteral("too many strokes");
        return false;
    }
    m_elements.push_back({op, 0, std::int16_t(rx), std::int16_t(ry)});
    return true;
}

Conversion TakeLogo(StrokeBuilder &builder)
{
    Conversion result;
    geometry::ShapeDesignEntry logo;
    logo.elements = builder.Take();
    if (logo.elements.empty()) {
        result.error = QStringLiteral("the drawing holds no marked lines");
        return result;
    }
    result.design.entries.push_back(std::move(logo));
    return result;
}

} // namespace qz32
