/*
 * Holds the pieces the node dialogs share: a radio group whose button ids are the choices' control
 * ids, a data-file browser, labels with control ids, and the closing step that sets the tooltip
 * time and relabels the dialog.
 */
#include "model/ui/node_dialog_parts.h"

#include "model/ui/control_properties.h"
#include "model/ui/dialog_buttons.h"
#include "model/ui/language_ui.h"
#include "platform/ui/control_id.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace model::ui {

TransferChoiceButtons::TransferChoiceButtons(std::span<const TransferChoice> choices, QBoxLayout *layout,
                                             QWidget *dialog)
    : QButtonGroup(dialog), m_choices(choices)
{
    for (const TransferChoice &choice : choices) {
        auto *button = new QRadioButton(QString::fromUtf16(choice.text), dialog);
        button->setProperty(platform::kIdProperty, choice.id);
        // The group id is the control id, so checkedId leads straight back to the choice in
        // Chosen.
        addButton(button, choice.id);
        layout->addWidget(button);
    }
}

void TransferChoiceButtons::Select(QStringView field)
{
    if (const TransferChoice *choice = FindTransferChoice(m_choices, field)) {
        button(choice->id)->setChecked(true);
        return;
    }
    // An exclusive group will not uncheck its checked button, so exclusivity is lifted while all
    // buttons are cleared.
    setExclusive(false);
    for (QAbstractButton *b : buttons())
        b->setChecked(false);
    setExclusive(true);
}

const TransferChoice *TransferChoiceButtons::Chosen() const
{
    // Linear search; checkedId is -1 with no button checked, so no choice matches.
    for (const TransferChoice &choice : m_choices)
        if (checkedId() == choice.id)
            return &choice;
    return nullptr;
}

QString TransferChoiceButtons::Letter(const QString &none) const
{
    const TransferChoice *choice = Chosen();
    return choice ? QString(choice->letter) : none;
}

void BrowseDataFile(QWidget *parent, QLineEdit *edit)
{
    // The edit's current text is the dialog's starting directory or file.
    QFileDialog dialog(parent, QString(), edit->text(), QString::fromUtf16(kDataFileFilter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(QString::fromUtf16(kDataFileExtension));
    // On cancel the edit is left as it was.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        edit->setText(dialog.selectedFiles().front());
}

QLabel *NodeDialogLabel(const char16_t *text, int id, QWidget *dialog)
{
    auto *label = new QLabel(QString::fromUtf16(text), dialog);
    label->setProperty(platform::kIdProperty, id);
    return label;
}

void AddOkCancel(QDialog *dialog, QGridLayout *layout, int row, int columns)
{
    auto *buttons = OkCancelButtons(dialog);
    layout->addWidget(buttons, row, 0, 1, columns);
}

void FinishNodeDialog(QWidget *dialog, int templateId)
{
    // Set before relabelling; the tooltip time reaches every descendant widget, OK and Cancel
    // included when they are already added.
    dialog->setProperty(platform::kIdProperty, templateId);
    for (QWidget *control : dialog->findChildren<QWidget *>())
        control->setToolTipDuration(kToolTipTime);
    TranslateDialog(g_language, dialog, templateId);
}

} // namespace model::ui
