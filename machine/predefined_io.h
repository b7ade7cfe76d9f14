#pragma once

#include "machine/machine_base.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace machine {

// One edit of the Pre-defined I/O dialog: its control id, its label and the machine's I/O
// slot it edits.
struct PredefinedIoField {
    int editId;
    const char16_t *label;
    IoSlot slot;
};

// The dialog's ten edits in their order: five inputs, then five outputs.
inline constexpr int kPredefinedIoCount = 10;
inline constexpr int kPredefinedIoInputs = 5;
inline constexpr std::array<PredefinedIoField, kPredefinedIoCount> kPredefinedIoFields{{
    {1066, u"Trigger ", IO_TRIGGER},
    {1067, u"Reset", IO_RESET},
    {1068, u"Acknowledge", IO_ACKNOWLEDGE},
    {1069, u"Part Present", IO_PART_PRESENT},
    {1070, u"E-Stop", IO_ESTOP},
    {1071, u"Fault", IO_FAULT},
    {1072, u"Audible", IO_AUDIBLE},
    {1073, u"Ready", IO_READY},
    {1074, u"Cycle Complete", IO_COMPLETE},
    {1075, u"Head Enable", IO_ENABLE},
}};

// The ten I/O numbers (IoBitCode) in the dialog's order.
using PredefinedIo = std::array<std::int16_t, kPredefinedIoCount>;

// The machine's assignments in the dialog's order, and storing them back into their slots.
PredefinedIo PredefinedIoOf(const CMachineBase &machine);
void StorePredefinedIo(CMachineBase &machine, const PredefinedIo &values);

// The text an edit shows for a number: "0x%X", or "-0x%X" when negative.
QString PredefinedIoText(std::int16_t value);

// Reads an edit's text: a whole number, "0x" hexadecimal or decimal, with an optional sign,
// from -0x8000 to 0x7FFF; blanks around it are allowed and a blank text is 0 (not
// assigned). Nothing for any other text.
std::optional<std::int16_t> ParsePredefinedIo(QStringView text);

// The operator message for an edit whose text ParsePredefinedIo refuses.
QString PredefinedIoError(const PredefinedIoField &field, const QString &text);

} // namespace machine
