#pragma once

#include "model/variables.h"

#include <QDialog>

class QButtonGroup;
class QLineEdit;

namespace model::ui {

// The dialog of a variable (template 2219, "Variable"): its name, value, DDE mode and link.
class CVarDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 2219;
    static constexpr int kNameId = 1076;
    static constexpr int kValueId = 1075;
    static constexpr int kLinkId = 1077;
    static constexpr int kNoDdeId = 2220;
    static constexpr int kClientId = 2221;
    static constexpr int kReadOnlyId = 2222;
    static constexpr int kServerId = 2223;
    static constexpr int kLinkLabelId = 2224;

    explicit CVarDialog(const VariableFields &fields, QWidget *parent = nullptr);

    // The fields as edited: the mode of the checked button ('N' when none is checked).
    VariableFields Fields() const;

private:
    VariableFields m_fields;
    QLineEdit *m_value;
    QLineEdit *m_link;
    QButtonGroup *m_modes;
};

// Runs CVarDialog modally for a variable's Edit.
class VariableDialogEditor : public VariableEditor {
public:
    bool EditVariable(VariableFields &fields) override;
};

} // namespace model::ui
