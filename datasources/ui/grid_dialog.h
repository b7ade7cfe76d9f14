#pragma once

#include "datasources/grid_definition.h"

#include <QDialog>

class QTreeWidget;
class QTreeWidgetItem;

namespace datasources::ui {

// The grid dialog (template 216, "Edit Buffer/Table", captioned by its caller): every record of
// a grid in a list, one column per field. The operator inserts rows ("New Item" first), deletes
// the selected one, edits a cell by double-clicking it, and changes the fields and options with
// Define. A cell text or field name the grid cannot hold (a TAB or a line break in a table) is
// refused when it is entered, with the grid's reason; one that the grid's file already held
// keeps OK from closing the dialog until the operator changes it. Nothing reaches the grid
// before OK, which rebuilds it from the list in list order with the defined fields and options
// in one step (CGridBase::Rewrite, given what the dialog was opened on, so that a table keeps
// the rows jobs put meanwhile), and reports the records the grid refuses. Its buttons take
// their words from the loaded language.
class CGridDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 216;
    static constexpr int kListId = 1077;
    static constexpr int kInsertId = 3;
    static constexpr int kDeleteId = 2100;
    static constexpr int kDefineId = 1098;
    static constexpr int kColumnWidth = 100;

    CGridDlg(CGridBase &grid, const QString &caption, QWidget *parent = nullptr);

    // Rebuilds the grid from the list, then closes with OK.
    void accept() override;

private:
    void insertRow();
    void deleteRow();
    void define();
    void editCell(QTreeWidgetItem *item, int column);
    QStringList columnTitles() const;

    // Shows the grid's reason when it cannot hold `text`; true when it can.
    bool acceptable(const QString &text);

    CGridBase &m_grid;
    const GridContents m_shown;  // what the dialog was opened on
    GridDefinition m_definition; // the fields and options OK will give the grid
    QTreeWidget *m_list;
};

} // namespace datasources::ui
