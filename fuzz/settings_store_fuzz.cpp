// A settings store file of any content is read without crashing, and every value either
// reads or keeps its default.
#include "platform/process_settings.h"
#include "platform/settings_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("kavelmark.ini"));
    QFile::remove(path); // a new inode, so no cached parse of an earlier input is reused
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    const platform::SettingsStore store(path);
    platform::ResetProcessSettings();
    platform::LoadProcessSettings(store);
    (void)store.ReadString(platform::SettingsStore::kDataKey, u"Rights");
    (void)store.ReadNumber(platform::SettingsStore::kMachineKey, u"CycleCounter");
    return 0;
}
