#pragma once

#include "datasources/grid_definition.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace datasources::ui {

// The define dialog of a grid (template 2105, "Define Field"): the number of fields (1 to 16)
// with a name each, and for a grid with options the maximum number of records (0 to 9999) and
// the VIN check, duplicate check and auto roll. The name edits beyond the field count are
// closed and show the default letters.
class CGridDefine : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 2105;
    static constexpr int kFieldCountId = 1097;
    static constexpr int kMaximumId = 1102;
    static constexpr int kMaximumLabelId = 2107;
    static constexpr int kVinCheckId = 2108;
    static constexpr int kDuplicateCheckId = 2109;
    static constexpr int kAutoRollId = 2110;
    static constexpr int kFirstNameId = 1080;

    // The dialog over `definition` (LoadFrom a grid through ReadGridDefinition).
    explicit CGridDefine(const GridDefinition &definition, QWidget *parent = nullptr);

    // The dialog's fields from `grid`, and `grid` rebuilt from them (its records are lost).
    void LoadFrom(const CGridBase &grid);
    void SaveTo(CGridBase &grid) const;

    // The definition as edited.
    GridDefinition Definition() const;

private:
    void showDefinition(const GridDefinition &definition);
    void fieldCountChanged(int count);

    bool m_hasOptions = false;
    QSpinBox *m_fieldCount;
    QSpinBox *m_maximum;
    QLabel *m_maximumLabel;
    QCheckBox *m_vinCheck;
    QCheckBox *m_duplicateCheck;
    QCheckBox *m_autoRoll;
    std::array<QLineEdit *, kMaxGridColumns> m_names{};
};

} // namespace datasources::ui
