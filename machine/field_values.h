#pragma once

#include <QString>

namespace machine {

// What the "Field" dialog edits of one machine; the machine configuration's field editor fills
// it before the dialog and reads it after.
struct FieldValues {
    bool disabled = false;
    QString name;
    QString configXY;
    QString configStylus;
    QString configZ;
    QString configW;
    // Offsets as parameter texts.
    QString offsetX;
    QString offsetY;
    QString offsetZ;
    QString offsetW;
    double hpglScale = 0.20;
};

// The HpglScale text of the XY configuration `section` in the configuration file `iniPath`,
// "0.20" when it has none.
QString HpglScaleText(const QString &iniPath, const QString &section);

} // namespace machine
