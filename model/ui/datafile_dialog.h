#pragma once

#include "model/transfer_nodes.h"

#include <QDialog>

class QPushButton;

namespace model::ui {

class TransferChoiceButtons;
class CVarEdit;

// The dialog of a Data File node (template 2095, "Data File"): the operation, the file name and
// the text to search or amount to move, whose edit is open only for Search and Move. An unknown
// operation opens as Search.
class DatafileDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 2095;
    static constexpr int kFileId = 1031;
    static constexpr int kInfoId = 1149;
    static constexpr int kBrowseId = 1139;

    explicit DatafileDialog(const DatafileFields &fields, QWidget *parent = nullptr);

    // The fields as edited: the letter of the chosen operation ('S' when none is chosen).
    DatafileFields Fields() const;

private:
    void updateChoice();

    CVarEdit *m_file;
    CVarEdit *m_info;
    QPushButton *m_browse;
    TransferChoiceButtons *m_operations;
};

} // namespace model::ui
