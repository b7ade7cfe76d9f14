/*
 * Builds the Define Field dialog: one name edit for each possible grid column, a field-count spin
 * box and the option controls, all filled from a GridDefinition through showDefinition. Changing
 * the field count only enables or disables name edits, so text typed into edits past the count is
 * kept. LoadFrom and SaveTo pass a grid through ReadGridDefinition and ApplyGridDefinition.
 * Definition reads every control back.
 */
#include "datasources/ui/grid_define_dialog.h"

#include "model/ui/node_dialog_parts.h"
#include "platform/ui/control_id.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace datasources::ui {

namespace {

// Tags the box with its control id through the platform id property, as every other control here
// is tagged, and parents it to the dialog so Qt deletes it with the dialog.
QCheckBox *checkBox(const char16_t *text, int id, QWidget *dialog)
{
    auto *box = new QCheckBox(QString::fromUtf16(text), dialog);
    box->setProperty(platform::kIdProperty, id);
    return box;
}

} // namespace

CGridDefine::CGridDefine(const GridDefinition &definition, QWidget *parent)
    : QDialog(parent), m_fieldCount(new QSpinBox(this)), m_maximum(new QSpinBox(this)),
      m_maximumLabel(model::ui::NodeDialogLabel(u"Maximum number of records:", kMaximumLabelId, this)),
      m_vinCheck(checkBox(u"VIN Check Digit", kVinCheckId, this)),
      m_duplicateCheck(checkBox(u"Duplicate Check", kDuplicateCheckId, this)),
      m_autoRoll(checkBox(u"Auto Roll", kAutoRollId, this))
{
    setWindowTitle(QStringLiteral("Define Field"));
    setProperty(platform::kIdProperty, kTemplateId);
    auto *layout = new QGridLayout(this);
    for (int i = 0; i < kMaxGridColumns; ++i) {
        const auto at = std::size_t(i);
        m_names[at] = new QLineEdit(this);
        m_names[at]->setProperty(platform::kIdProperty, kFirstNameId + i);
        // Names fill columns of eight. Edit i goes to row i % 8, with its number label in column i
        // / 8 * 2 and the edit beside it. For example, i = 10 shows label 11 in row 2, column 2,
        // with its edit in column 3.
        layout->addWidget(new QLabel(QString::number(i + 1), this), i % 8, i / 8 * 2);
        layout->addWidget(m_names[at], i % 8, i / 8 * 2 + 1);
    }
    // The rows below the names start at 8, after the eight rows the name edits take.
    layout->addWidget(model::ui::NodeDialogLabel(u"Number of fields:", 2106, this), 8, 0, 1, 2);
    m_fieldCount->setProperty(platform::kIdProperty, kFieldCountId);
    m_fieldCount->setRange(kMinGridFields, kMaxGridColumns);
    layout->addWidget(m_fieldCount, 8, 2, 1, 2);
    layout->addWidget(m_maximumLabel, 9, 0, 1, 2);
    m_maximum->setProperty(platform::kIdProperty, kMaximumId);
    m_maximum->setRange(0, kMaxGridRecordsInDialog);
    layout->addWidget(m_maximum, 9, 2, 1, 2);
    layout->addWidget(m_vinCheck, 10, 0, 1, 2);
    layout->addWidget(m_duplicateCheck, 10, 2, 1, 2);
    layout->addWidget(m_autoRoll, 11, 0, 1, 2);
    model::ui::AddOkCancel(this, layout, 12, 4);
    showDefinition(definition);
    // Connected only after showDefinition has run, so the initial value never reaches
    // fieldCountChanged; showDefinition enables the edits itself.
    connect(m_fieldCount, &QSpinBox::valueChanged, this, &CGridDefine::fieldCountChanged);
}

void CGridDefine::showDefinition(const GridDefinition &definition)
{
    m_hasOptions = definition.hasOptions;
    // Keeps valueChanged from firing while the count is set, because the loop below enables the
    // edits from the new count itself.
    const QSignalBlocker blocker(m_fieldCount);
    m_fieldCount->setValue(definition.fieldCount);
    m_maximum->setValue(definition.maximum);
    m_vinCheck->setChecked(definition.vinCheck);
    m_duplicateCheck->setChecked(definition.duplicateCheck);
    m_autoRoll->setChecked(definition.autoRoll);
    for (int i = 0; i < kMaxGridColumns; ++i) {
        const auto at = std::size_t(i);
        const bool used = i < m_fieldCount->value();
        // Edits past the field count show the default name for their number and are disabled. With
        // a count of 3, edit i = 5 shows DefaultFieldName(6).
        m_names[at]->setText(used ? definition.names[at] : DefaultFieldName(i + 1));
        m_names[at]->setEnabled(used);
    }
    // For a grid without options these controls are hidden, not disabled. hasOptions is kept so
    // that Definition hands it back unchanged.
    for (QWidget *option : {static_cast<QWidget *>(m_maximum), static_cast<QWidget *>(m_maximumLabel),
                            static_cast<QWidget *>(m_vinCheck), static_cast<QWidget *>(m_duplicateCheck),
                            static_cast<QWidget *>(m_autoRoll)})
        option->setVisible(m_hasOptions);
}

void CGridDefine::fieldCountChanged(int count)
{
    // Only enables or disables; texts in edits that fall past a lowered count stay, so raising the
    // count again brings them back.
    for (int i = 0; i < kMaxGridColumns; ++i)
        m_names[std::size_t(i)]->setEnabled(i < count);
}

void CGridDefine::LoadFrom(const CGridBase &grid)
{
    showDefinition(ReadGridDefinition(grid));
}

void CGridDefine::SaveTo(CGridBase &grid) const
{
    ApplyGridDefinition(grid, Definition());
}

GridDefinition CGridDefine::Definition() const
{
    GridDefinition definition;
    definition.hasOptions = m_hasOptions;
    definition.fieldCount = m_fieldCount->value();
    definition.maximum = m_maximum->value();
    definition.vinCheck = m_vinCheck->isChecked();
    definition.duplicateCheck = m_duplicateCheck->isChecked();
    definition.autoRoll = m_autoRoll->isChecked();
    // Names past the field count are returned too, as the edits hold them.
    for (int i = 0; i < kMaxGridColumns; ++i)
        definition.names[std::size_t(i)] = m_names[std::size_t(i)]->text();
    return definition;
}

} // namespace datasources::ui
