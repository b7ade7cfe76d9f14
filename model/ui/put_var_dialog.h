#pragma once

#include "model/transfer_nodes.h"

#include <QDialog>

class QPushButton;

namespace model::ui {

class TransferChoiceButtons;
class CVarEdit;

// The dialog of a Put Variable node (template 2198, "Put Variable"): the variable to send, the
// destination, the format and the destination file, which is open for editing only while
// "Data File" is chosen.
class PutVarDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 2198;
    static constexpr int kVariableId = 1028;
    static constexpr int kFormatId = 1027;
    static constexpr int kDestinationId = 1029;
    static constexpr int kBrowseId = 1139;

    explicit PutVarDialog(const PutVarFields &fields, QWidget *parent = nullptr);

    // The fields as edited: the letter of the chosen destination (the old one when none is).
    PutVarFields Fields() const;

private:
    void updateChoice();

    PutVarFields m_fields;
    CVarEdit *m_variable;
    CVarEdit *m_format;
    CVarEdit *m_destination;
    QPushButton *m_browse;
    TransferChoiceButtons *m_destinations;
};

} // namespace model::ui
