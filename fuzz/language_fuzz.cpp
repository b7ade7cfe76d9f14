// language.txt of any content loads without crashing, and every id answers a text.
#include "fuzz/fuzz_support.h"
#include "model/language.h"
#include "platform/process_settings.h"
#include "platform/user_dialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    fuzz_support::InstallSilentDialogs();
    platform::SetWorkingDirectory(dir.path());
    QFile file(QDir(dir.path()).filePath("language.txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    model::CLanguage language;
    platform::UserMessages messages;
    language.Load("English", messages);
    for (int id = -1; id <= model::CLanguage::kTextCount; ++id)
        (void)language.GetString(id);
    return 0;
}
