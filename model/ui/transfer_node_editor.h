#pragma once

#include "model/transfer_nodes.h"

namespace model::ui {

// Runs the Get Variable, Put Variable and Data File dialogs modally for the nodes' Edit. The
// user interface installs it as platform::Service<TransferNodeEditor> on the UI thread.
class TransferNodeDialogEditor : public TransferNodeEditor {
public:
    bool EditGetVar(GetVarFields &fields) override;
    bool EditPutVar(PutVarFields &fields) override;
    bool EditDatafile(DatafileFields &fields) override;
};

} // namespace model::ui
