#pragma once

#include "geometry/stroke_thread_state.h"
#include "model/expression.h"
#include "model/fixed16.h"
#include "model/machine_geometry.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

namespace geometry {

// What the builders need to know of the machine a mark is built for: its field and step
// counts (signed: a negative field size counts the axis the other way) and its HPGL scale,
// the logo units per length unit.
struct StrokeGeometry {
    model::MachineGeometry machine;
    double hpglScale = 0.2;
};

// The HPGL scales a machine can use: positive and no smaller than the five decimals the
// configuration keeps of it, and no larger than keeps a logo of height 1.0 within the 16.16
// range of a mark's numbers. NaN and the infinities are outside.
inline constexpr double kMinHpglScale = 0.00001;
inline constexpr double kMaxHpglScale = 32767.99998;
bool IsUsableHpglScale(double scale);
// "0.00001 to 32767.99998", as the refusals of a scale give the range.
QString HpglScaleRange();

// Turns a cylinder's radius into its circumference, as the stored marks were laid out with.
inline constexpr double kTwoPiRadius = 6.28316;

// True when FieldX and FieldY have different signs: the field is mirrored.
bool IsMirrored(const model::MachineGeometry &geometry);

// A 16.16 angle in degrees in radians, with the constant the stored marks were laid out with.
// Formed in double, so every angle a field holds converts (20 000 degrees turns as 200 do).
double AngleToRadians(model::Fixed16 degrees);

// The position of a mark in steps: the X, Y, W and Z fields plus the calling thread's item
// offset, and the W position as a shift along Y for the previews.
struct MarkOrigin {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t z = 0;
    std::int32_t wAsY = 0;
};

class Truncation;
MarkOrigin OriginInSteps(const model::MachineGeometry &geometry, model::Fixed16 x, model::Fixed16 y,
                         model::Fixed16 w, model::Fixed16 z, Truncation &range);

struct StrokeTransform;
// Starts the transform's strokes at a mark's origin.
void MoveOriginTo(StrokeTransform &t, const MarkOrigin &origin);

// Truncates doubles toward zero as the layout rules ask, and notes any value that does not
// fit 32 bits (a huge size or position) instead of letting it wrap: such a value gives 0 (-1
// from a scaling) and the builder reports the mark as out of range.
class Truncation {
public:
    std::int32_t operator()(double value);
    // MulDiv with the product formed exactly, noting a quotient beyond 32 bits. A zero divisor
    // gives -1 unnoted: a machine without that axis converts everything to -1 as it always has.
    std::int32_t Scale(std::int64_t a, std::int64_t b, std::int64_t c);
    // Notes a sum, difference or negation formed in 64 bits and gives it as 32 bits when it
    // fits.
    std::int32_t Fit(std::int64_t value);
    bool OutOfRange() const { return m_outOfRange; }

private:
    bool m_outOfRange = false;
};

// The message a builder gives for a mark whose numbers do not fit the machine's steps.
QString OutOfRangeMessage();

// Reads the number fields of a mark's parameter string with the expression reader (its
// messages go as `eval` asks) and tells the builder's result.
class MarkNumbers {
public:
    MarkNumbers(QStringView params, model::EvalContext &eval);

    // Field `field` as a number. A number that does not evaluate, or whose value is not the
    // number the field means (beyond -32768 to 32767.99998), is noted.
    model::Fixed16 operator()(int field);

    // The result of a build that read its numbers here and formed its steps with `range`:
    // false with a message in eval.messages for each field that cannot be held, or for steps
    // that do not fit 32 bits; false when a number did not evaluate (already reported).
    bool Result(const Truncation &range);

private:
    QStringView m_params;
    model::EvalContext &m_eval;
    int m_error = 0;
    QStringList m_unheld; // the texts of the fields that cannot be held
};

// The message for a mark's field whose number cannot be held.
QString UnheldNumberMessage(const QString &field);

} // namespace geometry
