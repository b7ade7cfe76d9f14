#pragma once

class QDialog;
class QDialogButtonBox;

namespace model::ui {

// A button box of `dialog` with OK (control id 1) and Cancel (control id 2) in the loaded
// language, which accept and reject the dialog; the caller places it in the dialog's layout.
QDialogButtonBox *OkCancelButtons(QDialog *dialog);

} // namespace model::ui
