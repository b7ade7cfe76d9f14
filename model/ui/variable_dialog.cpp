/*
 * Builds the variable dialog from VariableFields and reads the edits back. kModeButtons maps each
 * DDE mode letter to one radio button; it is used when building to check the stored mode and in
 * Fields to turn the checked button back into a letter. Fields starts from the stored copy, so
 * fields the dialog does not show pass through unchanged.
 */
#include "model/ui/variable_dialog.h"

#include "model/ui/control_properties.h"
#include "model/ui/dialog_buttons.h"
#include "model/ui/language_ui.h"
#include "platform/ui/control_id.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace model::ui {

namespace {


// One radio button: its control id, the stored mode letter it stands for and its untranslated
// caption.
struct ModeButton {
    int id;
    QChar mode;
    const char16_t *text;
};

// The order here is the on-screen order of the buttons, grid rows 2 to 5.
constexpr ModeButton kModeButtons[] = {
    {CVarDialog::kNoDdeId, u'N', u"No DDE"},
    {CVarDialog::kClientId, u'C', u"DDE Client"},
    {CVarDialog::kReadOnlyId, u'R', u"DDE Read Only"},
    {CVarDialog::kServerId, u'S', u"DDE Server"},
};


} // namespace

CVarDialog::CVarDialog(const VariableFields &fields, QWidget *parent)
    : QDialog(parent), m_fields(fields), m_value(new QLineEdit(fields.value, this)),
      m_link(new QLineEdit(fields.link, this)), m_modes(new QButtonGroup(this))
{
    setWindowTitle(QStringLiteral("Variable"));
    setProperty(platform::kIdProperty, kTemplateId);

    auto *name = new QLabel(this);
    name->setTextFormat(Qt::PlainText); // a name is data, never markup
    name->setText(fields.name);
    name->setProperty(platform::kIdProperty, kNameId);
    m_value->setProperty(platform::kIdProperty, kValueId);
    m_link->setProperty(platform::kIdProperty, kLinkId);
    auto *linkLabel = new QLabel(QStringLiteral("SERVER | TOPIC ! ITEM"), this);
    linkLabel->setProperty(platform::kIdProperty, kLinkLabelId);

    auto *layout = new QGridLayout(this);
    layout->addWidget(name, 0, 0, 1, 2);
    layout->addWidget(m_value, 1, 0, 1, 2);
    // Rows 0 and 1 hold the name and value; the mode buttons, link label, link edit and buttons
    // follow in the next rows.
    int row = 2;
    bool known = false;
    for (const ModeButton &b : kModeButtons) {
        auto *button = new QRadioButton(QString::fromUtf16(b.text), this);
        button->setProperty(platform::kIdProperty, b.id);
        // The group id equals the control id, so checkedId() compares directly with the ids in
        // kModeButtons.
        m_modes->addButton(button, b.id);
        layout->addWidget(button, row++, 0, 1, 2);
        if (b.mode == fields.mode) {
            button->setChecked(true);
            known = true;
        }
    }
    // Any other stored letter counts as no DDE.
    if (!known)
        m_modes->button(kNoDdeId)->setChecked(true);
    layout->addWidget(linkLabel, row++, 0, 1, 2);
    layout->addWidget(m_link, row++, 0, 1, 2);

    auto *buttons = OkCancelButtons(this);
    layout->addWidget(buttons, row, 0, 1, 2);
    // Runs after all controls exist, so each child widget gets the tooltip duration.
    for (QWidget *control : findChildren<QWidget *>())
        control->setToolTipDuration(kToolTipTime);
    TranslateDialog(g_language, this, kTemplateId);
}

VariableFields CVarDialog::Fields() const
{
    VariableFields fields = m_fields;
    fields.value = m_value->text();
    fields.link = m_link->text();
    // checkedId() is -1 when no button is checked; it then matches no entry and 'N' stays.
    fields.mode = u'N';
    for (const ModeButton &b : kModeButtons)
        if (m_modes->checkedId() == b.id)
            fields.mode = b.mode;
    return fields;
}

bool VariableDialogEditor::EditVariable(VariableFields &fields)
{
    // The dialog has no parent; fields change only when it closes with OK.
    CVarDialog dialog(fields);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    fields = dialog.Fields();
    return true;
}

} // namespace model::ui
