/*
 * Each edit runs its node's dialog modally over the caller's fields. It writes the dialog's edited
 * fields back only when the dialog is accepted; otherwise it returns false and leaves the fields
 * as they were.
 */
#include "datasources/ui/data_node_dialog_editor.h"

#include "datasources/ui/buffer_dialog.h"
#include "datasources/ui/table_dialog.h"

namespace datasources::ui {

bool DataNodeDialogEditor::EditBuffer(model::BufferFields &fields)
{
    CBufferDlg dialog(fields);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    fields = dialog.Fields();
    return true;
}

bool DataNodeDialogEditor::EditTable(model::TableFields &fields)
{
    CTableDlg dialog(fields);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    fields = dialog.Fields();
    return true;
}

} // namespace datasources::ui
