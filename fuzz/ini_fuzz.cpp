// Any bytes read as a profile file without crashing; an update through a file keeps every
// other value and reads back, and a refused update leaves the file as it was.
#include "fuzz/fuzz_support.h"
#include "platform/ini_file.h"

#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>

namespace {

using Values = std::map<std::pair<QString, QString>, QString>;

constexpr qsizetype kMaxNames = 32;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads every value the way a configuration is read, key by key.
Values readValues(const QString &path)
{
    Values values;
    for (const QString &section : platform::IniSectionNames(path).mid(0, kMaxNames)) {
        for (const QString &key : platform::IniKeyNames(section, path).mid(0, kMaxNames)) {
            // A listed key is found: two different defaults give the same value.
            const QString value = platform::IniReadString(section, key, QStringLiteral("a"), path);
            fuzz_support::Check(platform::IniReadString(section, key, QStringLiteral("b"), path) == value);
            (void)platform::IniReadInt(section, key, 0, path);
            values[{section.toCaseFolded(), key.toCaseFolded()}] = value;
        }
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static unsigned counter = 0;
    // A fresh name for every input, so no cached parse of an earlier input can answer.
    const QString path = fuzz_support::ScratchFolder().filePath(QStringLiteral("fuzz%1.ini").arg(++counter));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(bytes);
    }
    fuzz_support::Backdate(path);

    const Values before = readValues(path);
    const QStringList sections = platform::IniSectionNames(path);
    const std::uint8_t pick = size > 0 ? data[0] : 0;
    const QString section = sections.isEmpty() || pick % 4 == 0
                                ? QStringLiteral("Fuzz") : sections[pick % sections.size()];
    const QStringList keys = platform::IniKeyNames(section, path);
    const QString key = keys.isEmpty() || pick % 3 == 0
                            ? QStringLiteral("FuzzKey") : keys[pick % keys.size()];
    const QString value = QStringLiteral("v%1").arg(size);

    if (!platform::IniWriteString(section, key, value, path)) {
        fuzz_support::Check(readAll(path) == bytes);
    } else {
        fuzz_support::Check(platform::IniReadString(section, key, {}, path) == value);
        fuzz_support::Backdate(path);
        const std::pair written(section.toCaseFolded(), key.toCaseFolded());
        const Values after = readValues(path);
        for (const auto &[name, text] : before)
            fuzz_support::Check(name == written || after.at(name) == text);

        // A refused delete (the rest of a Windows-1252 file could read as UTF-8) changes nothing.
        const QByteArray updated = readAll(path);
        if (platform::IniWriteString(section, key, std::nullopt, path))
            fuzz_support::Check(platform::IniReadString(section, key, QStringLiteral("gone"), path) == QStringLiteral("gone"));
        else
            fuzz_support::Check(readAll(path) == updated);
        const QByteArray deleted = readAll(path);
        if (platform::IniWriteString(section, std::nullopt, std::nullopt, path))
            fuzz_support::Check(!platform::IniSectionNames(path).contains(section, Qt::CaseInsensitive));
        else
            fuzz_support::Check(readAll(path) == deleted);
    }
    QFile::remove(path);
    return 0;
}
