// qz32 takes a logo shape file (.qzl) of any content: it is refused with a reason, or installed
// in the qz folder unchanged; nothing else is left there. What it installs, the program's
// loader reads whole: every entry its header counts, one at least, with only jumps and lines.
#include "geometry/shape_file.h"
#include "tools/qz32/converter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    const QDir root(dir.path());
    const QString input = root.filePath("Logo.qzl");
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return 0;
    }
    const QString installed = root.filePath("wd/qz/Logo.qzl");
    QFile::remove(installed);
    const QString error = qz32::ConvertFile(input, root.filePath("wd"));

    const QStringList left = QDir(root.filePath("wd/qz")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    if (error.isEmpty()) {
        QFile file(installed);
        if (left != QStringList{"Logo.qzl"} || !file.open(QIODevice::ReadOnly) || file.readAll() != bytes)
            std::abort();
        const geometry::ShapeFileParse logo = geometry::ParseShapeFile(bytes, geometry::SHAPE_KIND_LOGO);
        const auto counted = qFromLittleEndian<std::int16_t>(bytes.constData() + geometry::ShapeFileHeader::kEntryCount);
        if (!logo.file || logo.file->entries.empty() || !logo.messages.isEmpty()
            || logo.file->entries.size() != std::size_t(counted))
            std::abort();
    } else if (!left.isEmpty()) {
        std::abort();
    }
    return 0;
}
