#pragma once

#include "model/transfer_nodes.h"

#include <QDialog>

class QPushButton;

namespace model::ui {

class TransferChoiceButtons;
class CVarEdit;

// The dialog of a Get Variable node (template 2226, "Get Variable"): the variable to set, the
// source, its format and the source file or variable. The tips and the enabled edits follow the
// chosen source.
class GetVarDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 2226;
    static constexpr int kVariableId = 1004;
    static constexpr int kSourceId = 1028;
    static constexpr int kFormatId = 1027;
    static constexpr int kBrowseId = 1139;

    explicit GetVarDialog(const GetVarFields &fields, QWidget *parent = nullptr);

    // The fields as edited: the letter of the chosen source ('F' when none is chosen).
    GetVarFields Fields() const;

private:
    void updateChoice();

    CVarEdit *m_variable;
    CVarEdit *m_source;
    CVarEdit *m_format;
    QPushButton *m_browse;
    TransferChoiceButtons *m_sources;
};

} // namespace model::ui
