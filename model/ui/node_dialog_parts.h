#pragma once

#include "model/transfer_nodes.h"

#include <QButtonGroup>

#include <span>

class QBoxLayout;
class QDialog;
class QGridLayout;
class QLabel;
class QLineEdit;

namespace model::ui {

// The parts the node dialogs share.

// The radio buttons of a node dialog's choices, each with its control id (the `kavelId`
// property and its id in the group). Lives on the UI thread with its dialog.
class TransferChoiceButtons : public QButtonGroup {
    Q_OBJECT

public:
    TransferChoiceButtons(std::span<const TransferChoice> choices, QBoxLayout *layout, QWidget *dialog);

    // Checks the button of the letter that starts `field`; with none, no button is checked.
    void Select(QStringView field);
    // The choice of the checked button, or nullptr.
    const TransferChoice *Chosen() const;
    // The checked button's letter, or `none` when no button is checked.
    QString Letter(const QString &none) const;

private:
    std::span<const TransferChoice> m_choices;
};

// Opens the file-open dialog for data files over `edit`'s text; the chosen full path replaces it.
void BrowseDataFile(QWidget *parent, QLineEdit *edit);

// A label of a node dialog with its control id.
QLabel *NodeDialogLabel(const char16_t *text, int id, QWidget *dialog);

// Puts OK (id 1) and Cancel (id 2) into `row` of the dialog's grid, spanning `columns`.
void AddOkCancel(QDialog *dialog, QGridLayout *layout, int row, int columns);

// Gives every control of `dialog` the 30-second tooltip time and relabels it from the
// language table by `templateId`.
void FinishNodeDialog(QWidget *dialog, int templateId);

} // namespace model::ui
