// language.txt of any content loads without crashing, and every id answers a text.
#include "fuzz/fuzz_support.h"
#include "model/language.h"
#include "platform/process_settings.h"
#include "platform/user_dialogs.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz_support::InstallSilentDialogs();
    // Static, so the scratch folder is made once for the run and reused by every input.
    static const QString folder = fuzz_support::ScratchFolder().path();
    // The working directory is set to the folder that receives language.txt before Load runs.
    platform::SetWorkingDirectory(folder);
    QFile file(QDir(folder).filePath("language.txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    // Closing flushes QFile's buffered bytes, so Load sees the whole input.
    file.close();
    model::CLanguage language;
    platform::UserMessages messages;
    language.Load("English", messages);
    // Both ends of the range are asked too: -1 and kTextCount itself.
    for (int id = -1; id <= model::CLanguage::kTextCount; ++id)
        (void)language.GetString(id);
    return 0;
}
