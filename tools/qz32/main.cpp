// qz32 <file>: converts a font or drawing into a shape file in the qz folder of the current
// directory. On failure the reason goes to qz.err there (the program shows it) and the exit
// status is not zero; on success qz.err is absent. --help prints the usage, --version the
// version.
#include "platform/text_codec.h"
#include "tools/qz32/converter.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <cstring>

namespace {

void reportError(const QString &errorPath, const QString &reason)
{
    std::fputs(QStringLiteral("qz32: %1\n").arg(reason).toLocal8Bit().constData(), stderr);
    QSaveFile file(errorPath);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(platform::EncodeWindows1252(reason));
        file.commit();
    }
}

} // namespace

int main(int argc, char **argv)
{
    const QString usage = QStringLiteral("usage: qz32 <font or drawing file>");
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(QStringLiteral("%1\n"
                                  "Converts a stroke font (.shx, .shp, .jhf) or a drawing (.plt, .dxf) into a\n"
                                  "shape file in the qz folder of the current directory; the reason of a failure\n"
                                  "goes to qz.err there.\n")
                       .arg(usage)
                       .toLocal8Bit()
                       .constData(),
                   stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("qz32 " KAVEL_VERSION "\n", stdout);
        return 0;
    }
    const QString workingDirectory = QDir::currentPath();
    const QString errorPath = QDir(workingDirectory).filePath(QStringLiteral("qz.err"));
    QFile::remove(errorPath);
    if (argc != 2 || argv[1][0] == '-') {
        reportError(errorPath, usage);
        return 2;
    }
    const QString reason = qz32::ConvertFile(QFile::decodeName(argv[1]), workingDirectory);
    if (!reason.isEmpty()) {
        reportError(errorPath, reason);
        return 1;
    }
    return 0;
}
