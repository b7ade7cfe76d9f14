/*
 * Thin widget wrappers over the model's file-name listing and spin-value helpers.
 */
#include "model/ui/widget_utilities.h"

#include "model/file_base_names.h"
#include "model/scaled_number.h"

#include <QComboBox>
#include <QLineEdit>

namespace model {

void FillComboWithFiles(QComboBox &combo, const QString &pattern)
{
    combo.addItems(ListFileBaseNames(pattern));
}

void SpinEditValue(QLineEdit &edit, int max, int min, int step, int scale)
{
    // The text-based overload computes the new text; this one only reads and writes the edit.
    edit.setText(SpinEditValue(edit.text(), max, min, step, scale));
}

} // namespace model
