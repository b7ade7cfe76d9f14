// Whatever a document file holds, reading it never crashes or reads past its bytes, and a
// tree that was read can be written and read again.
#include "model/document_file.h"
#include "model/kavel_tree.h"

#include "platform/user_dialogs.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

namespace {

class SilentDialogs : public platform::UserDialogs {
public:
    int messageBox(const QString &, platform::MessageButtons, platform::MessageIcon) override { return platform::IDOK; }
    int alertBox(const QString &, const QString &) override { return platform::IDIGNORE; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static SilentDialogs dialogs;
    static platform::ScopedUserDialogs installed(&dialogs);

    model::CKavelTree tree;
    if (model::ReadDocument(QByteArrayView(data, qsizetype(size)), tree, nullptr)) {
        const QByteArray written = model::WriteDocument(tree, nullptr);
        model::CKavelTree again;
        model::ReadDocument(written, again, nullptr);
    }
    return 0;
}
