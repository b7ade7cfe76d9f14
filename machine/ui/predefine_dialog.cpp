/*
 * The "Predefined I/O" dialog shows one edit per entry of kPredefinedIoFields, with the first
 * kPredefinedIoInputs in the INPUTS group and the rest in the second group. accept parses the
 * edits in order and stops at the first bad one. Only when every edit parses are the stored
 * numbers replaced. EditPredefinedIo runs the dialog modally.
 */
#include "machine/ui/predefine_dialog.h"

#include "model/language.h"
#include "model/ui/dialog_buttons.h"
#include "model/ui/language_ui.h"
#include "platform/ui/control_id.h"
#include "platform/user_dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace machine {

CPredefineDlg::CPredefineDlg(const PredefinedIo &values, QWidget *parent)
    : QDialog(parent), m_values(values)
{
    setWindowTitle(QStringLiteral("Predefined I/O"));
    auto *inputs = new QGroupBox(QStringLiteral("INPUTS"), this);
    auto *outputs = new QGroupBox(QStringLiteral("OUPUTS"), this);
    auto *inputForm = new QFormLayout(inputs);
    auto *outputForm = new QFormLayout(outputs);
    // The loop runs kPredefinedIoCount times and indexes kPredefinedIoFields and m_values by the
    // same i, so both must hold at least that many entries.
    for (std::size_t i = 0; i < m_edits.size(); ++i) {
        const PredefinedIoField &field = kPredefinedIoFields[i];
        auto *edit = new QLineEdit(PredefinedIoText(m_values[i]), this);
        edit->setProperty(platform::kIdProperty, field.editId);
        (int(i) < kPredefinedIoInputs ? inputForm : outputForm)->addRow(QString::fromUtf16(field.label), edit);
        m_edits[i] = edit;
    }
    auto *buttons = model::ui::OkCancelButtons(this);

    auto *groups = new QHBoxLayout;
    groups->addWidget(inputs);
    groups->addWidget(outputs);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addWidget(buttons);
    model::TranslateDialog(model::g_language, this, kTemplateId);
}

void CPredefineDlg::accept()
{
    // The values are read into a local copy so that a failure partway through leaves m_values
    // exactly as given.
    PredefinedIo read{};
    for (std::size_t i = 0; i < m_edits.size(); ++i) {
        const std::optional<std::int16_t> value = ParsePredefinedIo(m_edits[i]->text());
        if (!value) {
            // The bad edit gets the focus with its text selected so the operator can retype it;
            // returning without the base accept keeps the dialog open.
            platform::ShowMessage(PredefinedIoError(kPredefinedIoFields[i], m_edits[i]->text()),
                                  platform::MessageButtons::Ok, platform::MessageIcon::Warning);
            m_edits[i]->setFocus();
            m_edits[i]->selectAll();
            return;
        }
        read[i] = *value;
    }
    m_values = read;
    QDialog::accept();
}

std::optional<PredefinedIo> EditPredefinedIo(QWidget *parent, const PredefinedIo &values)
{
    CPredefineDlg dialog(values, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Values();
}

} // namespace machine
