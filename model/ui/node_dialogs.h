#pragma once

#include "model/node_editor.h"

namespace model::ui {

// The edit dialogs of the flow and I/O nodes, shown modally on the UI thread. Each copies the
// fields into its controls and, on OK, back out; the radio buttons become their letters (see
// each kind's fallback when none is selected).
class NodeDialogsEditor : public NodeEditor {
public:
    bool EditRoot(RootFields &fields) override;
    bool EditIf(IfFields &fields) override;
    bool EditMatrix(MatrixFields &fields) override;
    bool EditBackground(bool &autoExecute) override;
    bool EditGoto(QString &label, const QStringList &labels) override;
    bool EditLabel(QString &name) override;
    bool EditCall(QString &task) override;
    bool EditOutput(OutputFields &fields) override;
    bool EditInput(InputFields &fields) override;
    bool EditDelay(QString &text) override;
    bool EditSay(QString &text) override;
};

} // namespace model::ui
