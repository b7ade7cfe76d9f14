// A settings store file of any content is read without crashing, and every value either
// reads or keeps its default.
#include "fuzz/fuzz_support.h"
#include "platform/process_settings.h"
#include "platform/settings_store.h"

#include <QFile>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString path = fuzz_support::ScratchFolder().filePath(QStringLiteral("kavelmark.ini"));
    QFile::remove(path); // a new inode, so no cached parse of an earlier input is reused
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    // No operators' group: the folder is the run's own, and looking a group up (through every
    // user database the system has) would cost more than the whole read.
    const platform::SettingsStore store(path, QString());
    platform::ResetProcessSettings();
    platform::LoadProcessSettings(store);
    (void)store.ReadString(platform::SettingsStore::kDataKey, u"Rights");
    (void)store.ReadNumber(platform::SettingsStore::kMachineKey, u"CycleCounter");
    return 0;
}
