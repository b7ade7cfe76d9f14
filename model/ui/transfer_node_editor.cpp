/*
 * Opens the matching modal dialog for each transfer node's fields through one shared template.
 */
#include "model/ui/transfer_node_editor.h"

#include "model/ui/datafile_dialog.h"
#include "model/ui/get_var_dialog.h"
#include "model/ui/put_var_dialog.h"

namespace model::ui {

namespace {

// Copies back into fields only on OK, so Cancel leaves the caller's copy untouched; the return
// tells which happened.
template <typename Dialog, typename Fields>
bool runDialog(Fields &fields)
{
    Dialog dialog(fields);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    fields = dialog.Fields();
    return true;
}

} // namespace

bool TransferNodeDialogEditor::EditGetVar(GetVarFields &fields)
{
    return runDialog<GetVarDialog>(fields);
}

bool TransferNodeDialogEditor::EditPutVar(PutVarFields &fields)
{
    return runDialog<PutVarDialog>(fields);
}

bool TransferNodeDialogEditor::EditDatafile(DatafileFields &fields)
{
    return runDialog<DatafileDialog>(fields);
}

} // namespace model::ui
