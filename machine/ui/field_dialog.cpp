/*
 * Builds the Field dialog from FieldValues and the configuration combo lists, and reads every
 * control back as text in Values. OK passes that text to CheckFieldValues. When the check names a
 * problem, the dialog shows its message, stays open and selects the edit at fault. Picking another
 * XY head refills the HPGL scale from the ini file at m_strIniPath.
 */
#include "machine/ui/field_dialog.h"

#include "model/language.h"
#include "model/ui/dialog_buttons.h"
#include "model/ui/language_ui.h"
#include "platform/ui/control_id.h"
#include "platform/user_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

namespace machine {

namespace {

// A selected index of -1 leaves no entry current; a pick-only combo then shows nothing, and the
// machine's value is not used.
QComboBox *Combo(const QStringList &names, int selected, const QString &value, bool editable, int id,
                 QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setProperty(platform::kIdProperty, id);
    combo->setEditable(editable);
    combo->addItems(names);
    combo->setCurrentIndex(selected);
    // A drop-down combo shows the machine's name even when no entry holds it.
    if (editable && selected < 0)
        combo->setEditText(value);
    return combo;
}

QLineEdit *Edit(const QString &text, int id, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setProperty(platform::kIdProperty, id);
    return edit;
}

} // namespace

// The XY head and Z axis are pick-only lists, while the stylus and W axis can also hold a typed
// name.
CFieldDlg::CFieldDlg(const FieldValues &values, const ConfigComboEntries &combos, QString iniPath,
                     QWidget *parent)
    : QDialog(parent), m_strIniPath(std::move(iniPath)),
      m_disabled(new QCheckBox(QStringLiteral("Disabled"), this)),
      m_name(Edit(values.name, 1076, this)),
      m_xy(Combo(combos.xy, combos.xySelected, values.configXY, false, 1151, this)),
      m_stylus(Combo(combos.stylus, combos.stylusSelected, values.configStylus, true, 1161, this)),
      m_z(Combo(combos.z, combos.zSelected, values.configZ, false, 1152, this)),
      m_w(Combo(combos.w, combos.wSelected, values.configW, true, 1150, this)),
      m_offsetX(Edit(values.offsetX, 1019, this)), m_offsetY(Edit(values.offsetY, 1018, this)),
      m_offsetZ(Edit(values.offsetZ, 1017, this)), m_offsetW(Edit(values.offsetW, 1016, this)),
      m_hpgl(Edit(values.hpglScale, 1159, this))
{
    setWindowTitle(QStringLiteral("Field"));
    m_disabled->setProperty(platform::kIdProperty, 2124);
    m_disabled->setChecked(values.disabled);

    auto *form = new QFormLayout(this);
    // A row with only a widget spans both columns; the checkbox carries its own caption.
    form->addRow(m_disabled);
    form->addRow(QStringLiteral("Name"), m_name);
    form->addRow(QStringLiteral("XY Head"), m_xy);
    form->addRow(QStringLiteral("Stylus"), m_stylus);
    form->addRow(QStringLiteral("Z Axis"), m_z);
    form->addRow(QStringLiteral("W Axis"), m_w);
    form->addRow(QStringLiteral("Offset X"), m_offsetX);
    // "Y" and "W" label the rows that follow Offset X and Offset Z.
    form->addRow(QStringLiteral("Y"), m_offsetY);
    form->addRow(QStringLiteral("Offset Z"), m_offsetZ);
    form->addRow(QStringLiteral("W"), m_offsetW);
    form->addRow(QStringLiteral("HPGL Scale"), m_hpgl);
    auto *buttons = model::ui::OkCancelButtons(this);
    form->addRow(buttons);

    // Connected after the combo has been filled, so the HPGL scale from `values` survives
    // construction. A later head change overwrites any scale the operator typed.
    connect(m_xy, &QComboBox::currentIndexChanged, this,
            [this] { m_hpgl->setText(HpglScaleText(m_strIniPath, m_xy->currentText())); });
    model::TranslateDialog(model::g_language, this, kTemplateId);
}

// currentText of an editable combo is its edit text, so a typed name absent from the list is kept.
// No value is parsed here.
FieldValues CFieldDlg::Values() const
{
    FieldValues values;
    values.disabled = m_disabled->isChecked();
    values.name = m_name->text();
    values.configXY = m_xy->currentText();
    values.configStylus = m_stylus->currentText();
    values.configZ = m_z->currentText();
    values.configW = m_w->currentText();
    values.offsetX = m_offsetX->text();
    values.offsetY = m_offsetY->text();
    values.offsetZ = m_offsetZ->text();
    values.offsetW = m_offsetW->text();
    values.hpglScale = m_hpgl->text();
    return values;
}

void CFieldDlg::accept()
{
    // The check runs on a fresh snapshot of what the controls show at the moment OK is pressed.
    const FieldProblem problem = CheckFieldValues(Values());
    QLineEdit *edit = nullptr;
    switch (problem.entry) {
    case FieldEntry::None:
        QDialog::accept();
        return;
    // Each problem entry names the edit that holds the faulty value.
    case FieldEntry::OffsetX: edit = m_offsetX; break;
    case FieldEntry::OffsetY: edit = m_offsetY; break;
    case FieldEntry::OffsetZ: edit = m_offsetZ; break;
    case FieldEntry::OffsetW: edit = m_offsetW; break;
    case FieldEntry::HpglScale: edit = m_hpgl; break;
    }
    // The message comes first; focus then returns to the faulty edit with its text selected, so
    // the operator can retype it.
    platform::ShowMessage(problem.message);
    edit->setFocus();
    edit->selectAll();
}

} // namespace machine
