#pragma once

#include "model/data_nodes.h"

#include <QDialog>

#include <memory>

class QButtonGroup;
class QComboBox;

namespace datasources {
class CTableFile;
}

namespace datasources::ui {

class ColumnFields;

// The dialog of a Table node (template 2216, "Table"): the table name, chosen from the tables
// of the table folder or typed, Get or Put, and a text per column of that table, each row
// labelled with the column's name. A table that is not cached is loaded for the labels and
// let go again when another name is chosen or the dialog ends.
class CTableDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 2216;
    static constexpr int kNameId = 1057;
    static constexpr int kGetId = 2217;
    static constexpr int kPutId = 2218;

    explicit CTableDlg(const model::TableFields &fields, QWidget *parent = nullptr);
    ~CTableDlg() override;

    // The fields as edited: the name as shown, 'P' for Put else 'G', and all sixteen texts.
    model::TableFields Fields() const;

private:
    void updateColumns();
    void releaseOwnTable();

    QComboBox *m_name;
    QButtonGroup *m_operation;
    std::unique_ptr<ColumnFields> m_columns;
    std::shared_ptr<CTableFile> m_ownTable;
};

} // namespace datasources::ui
