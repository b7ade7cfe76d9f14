#include "machine/field_values.h"

#include "geometry/stroke_units.h"
#include "model/fixed16.h"
#include "model/profile.h"

#include <QLocale>

#include <limits>

namespace machine {

namespace {

// An offset the machine can add to every mark: held by 16.16, magnitude and all.
bool isUsableOffset(const QString &text)
{
    bool unheld = false;
    const model::Fixed16 value = model::ParseFixed(text, nullptr, &unheld);
    return !unheld && value != std::numeric_limits<model::Fixed16>::min();
}

} // namespace

FieldProblem CheckFieldValues(const FieldValues &values)
{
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
    for (const auto &offset : offsets)
        if (!isUsableOffset(offset.text))
            return {offset.entry, QStringLiteral("%1 %2 cannot be used: the machine takes -32767.99998 to 32767.99998.")
                                      .arg(QString::fromUtf16(offset.name), offset.text.trimmed())};
    if (!geometry::IsUsableHpglScale(HpglScaleOf(values)))
        return {FieldEntry::HpglScale, QStringLiteral("HPGL Scale %1 cannot be used: the machine takes a number from %2.")
                                           .arg(values.hpglScale.trimmed(), geometry::HpglScaleRange())};
    return {};
}

model::Fixed16 OffsetOf(const QString &text)
{
    return model::ProfileFixedAsWritten(model::ParseFixed(text));
}

double HpglScaleOf(const FieldValues &values)
{
    bool ok = false;
    const double scale = QLocale::c().toDouble(values.hpglScale.trimmed(), &ok);
    return ok ? scale : 0.0;
}

QString HpglScaleText(const QString &iniPath, const QString &section)
{
    return model::GetProfileText(section, QStringLiteral("HpglScale"), QStringLiteral("0.20"), iniPath);
}

} // namespace machine
