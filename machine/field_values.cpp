#include "machine/field_values.h"

#include "model/profile.h"

namespace machine {

QString HpglScaleText(const QString &iniPath, const QString &section)
{
    return model::GetProfileText(section, QStringLiteral("HpglScale"), QStringLiteral("0.20"), iniPath);
}

} // namespace machine
