#pragma once

#include "model/data_nodes.h"

namespace datasources::ui {

// Runs the Buffer and Table dialogs modally for the nodes' Edit. The user interface installs it
// as platform::Service<model::DataNodeEditor> on the UI thread.
class DataNodeDialogEditor : public model::DataNodeEditor {
public:
    bool EditBuffer(model::BufferFields &fields) override;
    bool EditTable(model::TableFields &fields) override;
};

} // namespace datasources::ui
