#include "geometry/ruler_ticks.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace geometry {

namespace {

// Tick lengths of the power-of-two spacing by the sixteenth of a unit.
constexpr int kBinaryLength[16] = {12, 4, 6, 4, 8, 4, 6, 4, 12, 4, 6, 4, 8, 4, 6, 4};
constexpr int kDecimalMinor = 9;
constexpr int kDecimalOther = 6;
constexpr int kDecimalLabel = 18;
// The room a label needs beside its neighbour.
constexpr int kLabelGap = 5;

// The first tick position: `from` itself on a multiple of `step`, else the next multiple up
// for positive positions (the ruler's own rounding).
std::int64_t FirstTick(std::int64_t from, std::int64_t step)
{
    if (from % step != 0)
        from += (-from) % step + step;
    return from;
}

QString Label(std::int64_t t)
{
    return QString::number(t / 65536);
}

} // namespace

std::vector<RulerTick> RulerTicks(model::Fixed16 from, model::Fixed16 to, int lengthPx, QSize labelSize)
{
    std::vector<RulerTick> ticks;
    if (from == to)
        return ticks;
    if (from > to)
        std::swap(from, to);
    const std::int64_t span = std::int64_t(to) - from;
    // Pixels per field unit, rounded to the nearest as MulDiv rounds.
    const std::int64_t px = (std::int64_t(lengthPx) * 65536 + span / 2) / span;

    if (px > labelSize.width() + kLabelGap && px > labelSize.height() + kLabelGap) {
        std::int64_t div = 1;
        do {
            if (px / div < kLabelGap)
                break;
            div *= 2;
        } while (div < 16);
        const std::int64_t step = 65536 / div;
        for (std::int64_t t = FirstTick(from, step); t <= to; t += step) {
            const int fraction = int(t & 0xFFFF);
            RulerTick tick{model::Fixed16(t), kBinaryLength[fraction / 4096], {}};
            if (fraction == 0)
                tick.label = Label(t);
            ticks.push_back(std::move(tick));
        }
        return ticks;
    }

    const std::int64_t units = span / 65536;
    std::int64_t m = 1;
    std::int64_t minor = 1;
    const int room = labelSize.width() + kLabelGap;
    if (units != 0 && lengthPx / units <= room) {
        bool byFive = true;
        do {
            m *= byFive ? 5 : 2;
            minor = byFive ? m / 10 : m / 2;
            byFive = !byFive;
        } while (std::int64_t(lengthPx) * m / units <= room);
        minor = std::max<std::int64_t>(minor, 1);
    }
    const std::int64_t step = m * 65536 / 10;
    for (std::int64_t t = FirstTick(from, step); t <= to; t += step) {
        const std::int64_t whole = t / 65536;
        RulerTick tick{model::Fixed16(t), whole % minor == 0 ? kDecimalMinor : kDecimalOther, {}};
        if (t % 65536 == 0 && whole % m == 0) {
            tick.length = kDecimalLabel;
            tick.label = Label(t);
        }
        ticks.push_back(std::move(tick));
    }
    return ticks;
}

int RulerLabelDigits(model::Fixed16 fieldX, model::Fixed16 fieldY)
{
    const std::int64_t whole = std::max(std::abs(std::int64_t(fieldX)), std::abs(std::int64_t(fieldY))) / 65536;
    return int(std::min<std::size_t>(whole == 0 ? 0 : QString::number(whole).size(), 6));
}

} // namespace geometry
