/*
 * Builds the standard OK and Cancel button box for a dialog, tagging each button with its answer
 * id and naming it from the loaded language when the table has a text.
 */
#include "model/ui/dialog_buttons.h"

#include "model/ui/language_ui.h"
#include "platform/ui/control_id.h"
#include "platform/user_dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

#include <utility>

namespace model::ui {

QDialogButtonBox *OkCancelButtons(QDialog *dialog)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    for (const auto &[button, answer] : {std::pair{QDialogButtonBox::Ok, platform::IDOK},
                                         std::pair{QDialogButtonBox::Cancel, platform::IDCANCEL}}) {
        QPushButton *control = buttons->button(button);
        // The id puts the button in TranslateDialog's 1..6 range, so a later relabelling reaches
        // it too.
        control->setProperty(platform::kIdProperty, int(answer));
        // Also in a dialog that is not relabelled from the language table.
        if (const QString text = ButtonText(answer); !text.isEmpty())
            control->setText(text);
    }
    // accepted and rejected close the dialog with the matching exec result.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace model::ui
