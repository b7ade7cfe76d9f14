// Whatever a document file holds, reading it never crashes or reads past its bytes, and a
// tree that was read is written, read and written again to the same bytes.
#include "model/document_file.h"
#include "model/kavel_tree.h"

#include "fuzz/fuzz_support.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz_support::InstallSilentDialogs();

    model::CKavelTree tree;
    if (model::ReadDocument(QByteArrayView(data, qsizetype(size)), tree, nullptr)) {
        const QByteArray written = model::WriteDocument(tree, nullptr);
        model::CKavelTree again;
        fuzz_support::Check(model::ReadDocument(written, again, nullptr));
        fuzz_support::Check(model::WriteDocument(again, nullptr) == written);
    }
    return 0;
}
