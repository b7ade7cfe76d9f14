#pragma once

#include "model/node_edit_fields.h"

#include <QString>
#include <QStringList>

namespace model {

// How the flow and I/O nodes reach their edit dialogs: the user interface installs the dialogs
// at start-up as platform::Service<NodeEditor>; without one no dialog can be shown and an edit
// changes nothing. Called on the UI thread only. Each call shows its dialog modally with the
// given fields and returns true on OK with the edited fields; on Cancel it returns false and
// leaves them alone.
class NodeEditor {
public:
    virtual ~NodeEditor() = default;
    virtual bool EditRoot(RootFields &fields) = 0;
    virtual bool EditIf(IfFields &fields) = 0;
    virtual bool EditMatrix(MatrixFields &fields) = 0;
    virtual bool EditBackground(bool &autoExecute) = 0;
    // `labels`: the names offered in the combo box; the operator may type another.
    virtual bool EditGoto(QString &label, const QStringList &labels) = 0;
    virtual bool EditLabel(QString &name) = 0;
    virtual bool EditCall(QString &task) = 0;
    virtual bool EditOutput(OutputFields &fields) = 0;
    virtual bool EditInput(InputFields &fields) = 0;
    // The Delay and Say dialogs edit the whole parameter string as one text.
    virtual bool EditDelay(QString &text) = 0;
    virtual bool EditSay(QString &text) = 0;
};

} // namespace model
