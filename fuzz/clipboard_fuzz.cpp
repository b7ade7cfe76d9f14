// Whatever block the clipboard holds under the node format, decoding never reads past it, and
// a block that decodes is encoded again to the same records; pasting it never crashes.
#include "model/kavel_doc.h"
#include "model/node_clipboard.h"
#include "model/node_types.h"
#include "platform/service.h"

#include "fuzz/fuzz_support.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

namespace {

class FixedClipboard : public model::ClipboardStore {
public:
    explicit FixedClipboard(QByteArray block) : m_block(std::move(block)) {}
    bool WriteBlock(const QByteArray &) override { return false; }
    bool ReadBlock(std::optional<QByteArray> &block) override
    {
        block = m_block;
        return true;
    }
    bool HasBlock() const override { return true; }

private:
    QByteArray m_block;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz_support::InstallSilentDialogs();

    const QByteArray block(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto records = model::DecodeClipboardBlock(block);
    fuzz_support::Check(!records || model::DecodeClipboardBlock(model::EncodeClipboardBlock(*records)) == records);

    FixedClipboard clipboard(block);
    platform::ServiceRegistration store = platform::Service<model::ClipboardStore>::Lend(clipboard);
    model::CKavelDoc doc;
    doc.GetTreeView()->AddNode(model::TreeItem(), model::NODE_ROOT, QStringLiteral("Root,S,,0,0.00"));
    model::PasteNodes(doc);
    doc.OnEditUndo();
    return 0;
}
