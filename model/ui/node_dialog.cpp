/*
 * Implements NodeDialog, which grows a two-column grid one row at a time: each Add call places its
 * controls on the current row and advances m_row, tagging each control with its id. Finish must
 * come after the last Add, since it places OK and Cancel below the other rows and only relabels
 * controls already present.
 */
#include "model/ui/node_dialog.h"

#include "model/node_edit_fields.h"
#include "model/ui/language_ui.h"
#include "model/ui/node_dialog_parts.h"
#include "model/ui/variable_edit.h"
#include "platform/ui/control_id.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace model::ui {

NodeDialog::NodeDialog(int templateId, const QString &caption, QWidget *parent)
    : QDialog(parent), m_templateId(templateId), m_layout(new QGridLayout(this))
{
    setWindowTitle(caption);
    // The template id on the dialog itself, as FinishNodeDialog also sets it.
    setProperty(platform::kIdProperty, templateId);
}

QButtonGroup *NodeDialog::AddRadios(std::initializer_list<Radio> radios, QStringView letters, QChar letter)
{
    auto *group = new QButtonGroup(this);
    // Group ids are the buttons' positions, 0 upwards, the same indexes RadioIndex and RadioLetter
    // use for `letters`; a negative index checks no button.
    const int selected = RadioIndex(letters, letter);
    int index = 0;
    for (const Radio &r : radios) {
        auto *button = new QRadioButton(QString::fromUtf16(r.text), this);
        button->setProperty(platform::kIdProperty, r.id);
        group->addButton(button, index);
        button->setChecked(index == selected);
        m_layout->addWidget(button, m_row++, 0, 1, 2);
        ++index;
    }
    return group;
}

QChar NodeDialog::SelectedLetter(const QButtonGroup *group, QStringView letters, QChar fallback)
{
    // checkedId is -1 when no button is checked, which RadioLetter turns into `fallback`.
    return RadioLetter(letters, group->checkedId(), fallback);
}

QLineEdit *NodeDialog::AddEdit(int labelId, const char16_t *label, int editId, const QString &text, bool variables)
{
    QLineEdit *edit = variables ? new CVarEdit(this) : new QLineEdit(this);
    edit->setText(text);
    edit->setProperty(platform::kIdProperty, editId);
    if (label) {
        auto *caption = new QLabel(QString::fromUtf16(label), this);
        caption->setProperty(platform::kIdProperty, labelId);
        m_layout->addWidget(caption, m_row, 0);
        m_layout->addWidget(edit, m_row++, 1);
    } else {
        // Without a label the edit takes both columns of its row.
        m_layout->addWidget(edit, m_row++, 0, 1, 2);
    }
    return edit;
}

QCheckBox *NodeDialog::AddCheck(int id, const char16_t *text, bool checked)
{
    auto *check = new QCheckBox(QString::fromUtf16(text), this);
    check->setProperty(platform::kIdProperty, id);
    check->setChecked(checked);
    m_layout->addWidget(check, m_row++, 0, 1, 2);
    return check;
}

QComboBox *NodeDialog::AddCombo(int labelId, const char16_t *label, int comboId, const QStringList &items,
                                const QString &text)
{
    auto *caption = new QLabel(QString::fromUtf16(label), this);
    caption->setProperty(platform::kIdProperty, labelId);
    auto *combo = new QComboBox(this);
    // Editable, so a text not among `items` is shown and read back as typed.
    combo->setEditable(true);
    combo->setProperty(platform::kIdProperty, comboId);
    combo->addItems(items);
    combo->setEditText(text);
    m_layout->addWidget(caption, m_row, 0);
    m_layout->addWidget(combo, m_row++, 1);
    return combo;
}

void NodeDialog::AddWidget(QWidget *widget)
{
    widget->setParent(this);
    m_layout->addWidget(widget, m_row++, 0, 1, 2, Qt::AlignLeft);
}

void NodeDialog::Finish(bool toolTips)
{
    AddOkCancel(this, m_layout, m_row++, 2);
    // A template id below the language table's range has no caption text: the dialog keeps
    // its own caption.
    const QString caption = windowTitle();
    // Without tooltips only the tooltip time is skipped; the dialog is still relabelled.
    if (toolTips)
        FinishNodeDialog(this, m_templateId);
    else
        TranslateDialog(g_language, this, m_templateId);
    // E.g. the Call dialog's template 209 would give the text id -1791; restoring keeps the
    // caption "Call".
    if (m_templateId <= 2000)
        setWindowTitle(caption);
}

} // namespace model::ui
