#pragma once

#include <QString>

class QComboBox;
class QLineEdit;

namespace model {

// Adds the names ListFileBaseNames finds for `pattern` to the combo box, after its items.
void FillComboWithFiles(QComboBox &combo, const QString &pattern);

// One step of a decimal spin edit (see SpinEditValue on text) applied to the edit's text.
void SpinEditValue(QLineEdit &edit, int max, int min, int step, int scale);

} // namespace model
