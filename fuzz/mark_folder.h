#pragma once

// The working folder of the targets that build marks: its qz folder holds the font "Roman" and
// the logo "Square" of the shape file corpus. The target defines KAVEL_SOURCE_DIR.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace fuzz_support {

// Made once for the run; the path of the folder.
inline const QString &MarkFolder()
{
    static const QString path = [] {
        static QTemporaryDir folder;
        const QDir root(folder.path());
        root.mkpath(QStringLiteral("qz"));
        QFile::copy(QStringLiteral(KAVEL_SOURCE_DIR "/fuzz/corpus/shape_file/roman.qzf"),
                    root.filePath(QStringLiteral("qz/Roman.qzf")));
        QFile::copy(QStringLiteral(KAVEL_SOURCE_DIR "/fuzz/corpus/shape_file/square.qzl"),
                    root.filePath(QStringLiteral("qz/Square.qzl")));
        return folder.path();
    }();
    return path;
}

} // namespace fuzz_support
