#pragma once

#include "model/data_nodes.h"

namespace datasources {

// The buffer and the table files as the Buffer and Table nodes' previews read them: the open
// buffer (never asking for one) and the process-wide table cache. Installed at start-up as
// platform::Service<model::DataNodeSources>. Any thread.
class BufferAndTableSources : public model::DataNodeSources {
public:
    std::optional<QStringList> PeekBufferRecord(bool top) override;
    int TableColumnCount(const QString &name, platform::UserMessages &messages) override;
    bool TableGetByKey(const QString &name, const QString &key, std::span<const model::TreeItem> variables,
                       platform::UserMessages &messages) override;
};

} // namespace datasources
