#pragma once

#include "model/fixed16.h"

#include <QSize>
#include <QString>

#include <vector>

namespace geometry {

// One tick of a ruler strip: its position in 16.16 field units, its length in pixels and,
// for a labelled tick, the label text (the integer part).
struct RulerTick {
    model::Fixed16 position = 0;
    int length = 0;
    QString label;
    bool operator==(const RulerTick &) const = default;
};

// The ticks of a strip `lengthPx` pixels long that shows the field positions `from` to `to`
// (16.16, in either order), with number labels measuring `labelSize`. While a field unit is
// wider than a label by more than 5 pixels the unit is halved down to steps of at least 5
// pixels (at most sixteenths), with a label on every whole unit; otherwise the spacing is
// decimal, labels every 1, 5, 10, 50, 100, ... units so that they do not touch. Equal bounds
// give no tick. Integer arithmetic throughout, as the view's mapping.
std::vector<RulerTick> RulerTicks(model::Fixed16 from, model::Fixed16 to, int lengthPx, QSize labelSize);

// How many digits the ruler's labels need: the digits of the larger integer part of the two
// field sizes (signs ignored), 0 for fields under one unit, at most 6.
int RulerLabelDigits(model::Fixed16 fieldX, model::Fixed16 fieldY);

} // namespace geometry
