#pragma once

#include "model/node_clipboard.h"

namespace model::ui {

// The node clipboard on the system clipboard: the block travels under the program's own
// MIME type, so other programs see no text and other jobs of the program can paste it.
class SystemClipboardStore : public ClipboardStore {
public:
    bool WriteBlock(const QByteArray &block) override;
    bool ReadBlock(std::optional<QByteArray> &block) override;
    bool HasBlock() const override;
};

} // namespace model::ui
