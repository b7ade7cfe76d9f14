/*
 * Checks the Field dialog's offset and HPGL scale texts and turns them into stored values.
 * CheckFieldValues checks the offsets in X, Y, Z, W order and then the scale, and stops at the
 * first refusal. OffsetOf and HpglScaleOf use the same parsing as the check and fall back to 0 for
 * text it refuses. HpglScaleText reads the stored scale text.
 */
#include "machine/field_values.h"

#include "geometry/stroke_units.h"
#include "model/fixed16.h"
#include "model/profile.h"

#include <limits>
#include <optional>

namespace machine {

namespace {

// The offset an entry's text writes: wholly a parameter number, or blank for none (0, as the
// configuration file reads a key left blank).
std::optional<model::Fixed16> offsetValue(const QString &text, bool *unheld = nullptr)
{
    // A blank or whitespace-only entry is 0 before any parsing, so it is never refused.
    if (text.trimmed().isEmpty())
        return 0;
    // Null when the text is not wholly a number. The out flag is handed on to ParseWholeFixed
    // unchanged.
    return model::ParseWholeFixed(text, unheld);
}

// An offset the machine can add to every mark: held by 16.16, magnitude and all.
bool isUsableOffset(model::Fixed16 value, bool unheld)
{
    // The minimum Fixed16 is refused as well, which keeps the accepted range symmetric, as
    // offsetRange states it.
    return !unheld && value != std::numeric_limits<model::Fixed16>::min();
}

// The refusal of an entry whose text is not wholly a number.
QString notANumber(const QString &name, const QString &text, const QString &range)
{
    return QStringLiteral("%1 %2 cannot be used: it is not a number; the machine takes %3, written with a decimal "
                          "point.")
        .arg(name, text.trimmed(), range);
}

} // namespace

FieldProblem CheckFieldValues(const FieldValues &values)
{
    const QString offsetRange = QStringLiteral("-32767.99998 to 32767.99998");
    // The entries hold references to the texts in values, and the array order is the order in
    // which they are checked and reported.
    const struct {
        FieldEntry entry;
        const char16_t *name;
        const QString &text;
    } offsets[] = {
        {FieldEntry::OffsetX, u"Offset X", values.offsetX},
        {FieldEntry::OffsetY, u"Offset Y", values.offsetY},
        {FieldEntry::OffsetZ, u"Offset Z", values.offsetZ},
        {FieldEntry::OffsetW, u"Offset W", values.offsetW},
    };
    for (const auto &offset : offsets) {
        const QString name = QString::fromUtf16(offset.name);
        bool unheld = false;
        const std::optional<model::Fixed16> value = offsetValue(offset.text, &unheld);
        // A text that is not a number gets the hint about the decimal point. One that parses but
        // is out of range gets only the range.
        if (!value)
            return {offset.entry, notANumber(name, offset.text, offsetRange)};
        if (!isUsableOffset(*value, unheld))
            return {offset.entry, QStringLiteral("%1 %2 cannot be used: the machine takes %3.")
                                      .arg(name, offset.text.trimmed(), offsetRange)};
    }
    const QString scaleName = QStringLiteral("HPGL Scale");
    // The scale is checked in two steps, as the offsets are: first whether it is a number, then
    // whether geometry accepts it.
    if (!model::ParseWholeReal(values.hpglScale))
        return {FieldEntry::HpglScale, notANumber(scaleName, values.hpglScale, geometry::HpglScaleRange())};
    if (!geometry::IsUsableHpglScale(HpglScaleOf(values)))
        return {FieldEntry::HpglScale, QStringLiteral("%1 %2 cannot be used: the machine takes a number from %3.")
                                           .arg(scaleName, values.hpglScale.trimmed(), geometry::HpglScaleRange())};
    return {};
}

model::Fixed16 OffsetOf(const QString &text)
{
    // value_or(0) turns a refused text into 0 before it is converted to the stored form.
    return model::ProfileFixedAsWritten(offsetValue(text).value_or(0));
}

double HpglScaleOf(const FieldValues &values)
{
    return model::ParseWholeReal(values.hpglScale).value_or(0.0);
}

QString HpglScaleText(const QString &iniPath, const QString &section)
{
    return model::GetProfileText(section, QStringLiteral("HpglScale"), QStringLiteral("0.20"), iniPath);
}

} // namespace machine
