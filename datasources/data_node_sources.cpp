/*
 * Adapts the open buffer and the table-file cache to the DataNodeSources interface of the node
 * previews, each call forwarding to GetBuffer or GetOrLoadTableFile.
 */
#include "datasources/data_node_sources.h"

#include "datasources/buffer_file.h"
#include "datasources/current_buffer.h"
#include "datasources/table_file.h"

#include <algorithm>

namespace datasources {

std::optional<QStringList> BufferAndTableSources::PeekBufferRecord(bool top)
{
    const std::shared_ptr<CBufferFile> buffer = GetBuffer(false);
    if (!buffer)
        return std::nullopt;
    GridRow fields;
    buffer->PeekRow(fields, top);
    // The column count is clamped to 0..kMaxGridColumns so the copied range never leaves the row's
    // fields, e.g. a count of -1 gives an empty list.
    return QStringList(fields.begin(), fields.begin() + std::clamp(buffer->GetColumnCount(), 0, kMaxGridColumns));
}

int BufferAndTableSources::TableColumnCount(const QString &name, platform::UserMessages &messages)
{
    return GetOrLoadTableFile(TableFilePath(name), messages)->GetColumnCount();
}

bool BufferAndTableSources::TableGetByKey(const QString &name, const QString &key,
                                          std::span<const model::TreeItem> variables, platform::UserMessages &messages)
{
    return GetOrLoadTableFile(TableFilePath(name), messages)->GetByKey(key, variables);
}

} // namespace datasources
