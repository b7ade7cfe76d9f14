/*
 * Turns a Plot into SVG text and writes that text to a file. PlotToSvg first finds the box around
 * every point. It then places each point by subtracting the box's minimum and adding the margin,
 * and flips Y against the box's maximum. It draws one polyline per stroke, or a circle for a
 * stroke of one point, and then adds the Z and W notes. WritePlotSvg renders into a new temporary
 * file beside the target and renames it over the target, removing the temporary on any failure.
 */
#include "sim/plot_svg.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

// Space around the drawing, in steps.
constexpr std::int64_t kMargin = 10;

// Writes the decimal digits, with a minus sign when negative, and no terminator. A 64-bit value
// takes at most 20 characters, so the buffer always holds it.
void AppendNumber(std::string &out, std::int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// The sides start inverted so that the first point sets all four of them; min above max after a
// scan means no point was seen.
struct Bounds {
    std::int64_t minX = std::numeric_limits<std::int64_t>::max();
    std::int64_t minY = std::numeric_limits<std::int64_t>::max();
    std::int64_t maxX = std::numeric_limits<std::int64_t>::min();
    std::int64_t maxY = std::numeric_limits<std::int64_t>::min();
};

Bounds BoundsOf(const Plot &plot)
{
    Bounds b;
    for (const Stroke &stroke : plot.strokes) {
        for (const PlotPoint &p : stroke) {
            b.minX = std::min<std::int64_t>(b.minX, p.x);
            b.minY = std::min<std::int64_t>(b.minY, p.y);
            b.maxX = std::max<std::int64_t>(b.maxX, p.x);
            b.maxY = std::max<std::int64_t>(b.maxY, p.y);
        }
    }
    // A plot with no points (no strokes, or only empty ones) collapses to the origin, giving a
    // viewBox of "0 0 20 20".
    if (b.minX > b.maxX)
        b = {0, 0, 0, 0};
    return b;
}

// The Z and W axes cannot be drawn in the plane: a note "z=… w=…" at the start of each stroke
// that has them, and at its end when they changed along the stroke.
void appendAxisNotes(std::string &svg, const Plot &plot, const Bounds &b)
{
    // The larger side of the box sets the note size at one fortieth of it, but at least 4: a 1000
    // by 400 step drawing gets font-size 25.
    const std::int64_t extent = std::max<std::int64_t>(b.maxX - b.minX, b.maxY - b.minY);
    std::string notes;
    const auto note = [&](const PlotPoint &p) {
        notes += "<text x=\"";
        AppendNumber(notes, p.x - b.minX + kMargin);
        notes += "\" y=\"";
        AppendNumber(notes, b.maxY - p.y + kMargin);
        notes += "\">z=";
        AppendNumber(notes, p.z);
        notes += " w=";
        AppendNumber(notes, p.w);
        notes += "</text>\n";
    };
    for (const Stroke &stroke : plot.strokes) {
        const bool hasAxes = std::any_of(stroke.begin(), stroke.end(),
                                         [](const PlotPoint &p) { return p.z != 0 || p.w != 0; });
        // An empty stroke has no point with axes, so front() and back() below are reached only on
        // strokes with points.
        if (!hasAxes)
            continue;
        note(stroke.front());
        const PlotPoint &last = stroke.back();
        if (last.z != stroke.front().z || last.w != stroke.front().w)
            note(last);
    }
    // Without notes no group is written at all.
    if (notes.empty())
        return;
    svg += "<g font-family=\"sans-serif\" fill=\"blue\" font-size=\"";
    AppendNumber(svg, std::max<std::int64_t>(4, extent / 40));
    svg += "\">\n";
    svg += notes;
    svg += "</g>\n";
}

} // namespace

// Example: a box with minX -50 and maxY 200 puts the point (-50, 200) at "10,10" and the point (0,
// 0) at "60,210".
std::string PlotToSvg(const Plot &plot)
{
    const Bounds b = BoundsOf(plot);
    // SVG's Y grows downward; the machine's grows upward.
    const auto appendPoint = [&](std::string &out, const PlotPoint &p) {
        AppendNumber(out, p.x - b.minX + kMargin);
        out += ',';
        AppendNumber(out, b.maxY - p.y + kMargin);
    };

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ";
    // The width is the span plus a margin on each side: X from 0 to 100 gives 120.
    AppendNumber(svg, b.maxX - b.minX + 2 * kMargin);
    svg += ' ';
    AppendNumber(svg, b.maxY - b.minY + 2 * kMargin);
    svg += "\">\n<g fill=\"none\" stroke=\"black\" stroke-width=\"1\" stroke-linecap=\"round\" "
           "stroke-linejoin=\"round\">\n";
    for (const Stroke &stroke : plot.strokes) {
        if (stroke.size() == 1) {
            svg += "<circle r=\"1\" fill=\"black\" cx=\"";
            AppendNumber(svg, stroke.front().x - b.minX + kMargin);
            svg += "\" cy=\"";
            AppendNumber(svg, b.maxY - stroke.front().y + kMargin);
            svg += "\"/>\n";
            continue;
        }
        svg += "<polyline points=\"";
        for (std::size_t i = 0; i < stroke.size(); ++i) {
            if (i)
                svg += ' ';
            appendPoint(svg, stroke[i]);
        }
        svg += "\"/>\n";
    }
    svg += "</g>\n";
    appendAxisNotes(svg, plot, b);
    svg += "</svg>\n";
    return svg;
}

bool WritePlotSvg(const Plot &plot, const std::filesystem::path &path, std::string *error)
{
    const auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    // A temporary file of its own beside the target, so that writers of the same plot at once
    // never take each other's file away.
    std::string temporary = path.string() + ".XXXXXX";
    // mkostemp replaces the six X characters in place, creates the file exclusively, and with
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return fail("cannot create " + temporary + ": " + std::strerror(errno));
    const std::string svg = PlotToSvg(plot);
    // mkstemp-style files are created with mode 0600; the target gets 0644 so that others can read
    // it after the rename.
    bool written = ::fchmod(fd, 0644) == 0;
    // Partial writes continue from `done`; EINTR retries, and a return of 0 or below ends the loop
    // as a failure.
    for (std::size_t done = 0; written && done < svg.size();) {
        const ssize_t n = ::write(fd, svg.data() + done, svg.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        if (written)
            done += std::size_t(n);
    }
    // errno is taken before close, which may change it.
    const std::string why = std::strerror(errno);
    // A failing close counts as a failed write, since the bytes may not have reached the file.
    written = ::close(fd) == 0 && written;
    std::error_code ec;
    if (!written) {
        std::filesystem::remove(temporary, ec);
        return fail("cannot write " + temporary + ": " + why);
    }
    // Both files are in the same folder, so the rename replaces the target in one step and readers
    // see the old file or the whole new one.
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return fail("cannot rename " + temporary + " to " + path.string());
    }
    return true;
}

} // namespace sim
