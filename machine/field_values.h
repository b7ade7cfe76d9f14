#pragma once

#include "model/fixed16.h"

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
    // The HPGL scale as a number's text in the C locale.
    QString hpglScale = QStringLiteral("0.2");
};

// The entries of the Field dialog that CheckFieldValues may refuse.
enum class FieldEntry { None, OffsetX, OffsetY, OffsetZ, OffsetW, HpglScale };

// The first entry whose value a machine cannot take, with the operator's message naming the
// entry, the value as typed and what the machine takes; FieldEntry::None when it can take
// them all.
struct FieldProblem {
    FieldEntry entry = FieldEntry::None;
    QString message;
};

// The Field dialog's rule: each offset must be wholly a parameter number (blanks around it
// allowed; "12,5" or "12 mm" is refused, not read as 12; a blank one is 0) that a 16.16 setting holds
// (-32767.99998 to 32767.99998), so that nothing wraps to the other side of the field; the HPGL
// scale must be wholly a number that a machine can use (geometry::IsUsableHpglScale).
FieldProblem CheckFieldValues(const FieldValues &values);

// The offset an entry's text gives, as the configuration file keeps it (with three
// decimals): what the machine runs with from OK on is what its next start reads. 0 for a text
// CheckFieldValues refuses.
model::Fixed16 OffsetOf(const QString &text);

// The HPGL scale the values hold, as CheckFieldValues reads it (0 when it is not wholly a
// number). The configuration file keeps it exactly (model::ProfileRealText), so that the scale
// used from OK on is the one every later start reads.
double HpglScaleOf(const FieldValues &values);

// The HpglScale text of the XY configuration `section` in the configuration file `iniPath`,
// "0.20" when it has none.
QString HpglScaleText(const QString &iniPath, const QString &section);

} // namespace machine
