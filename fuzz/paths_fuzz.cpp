// Names from documents and configuration files turned into paths never leave their folder:
// ResolvePathNoCase and FindFileNoCase give nothing or a path inside the folder they were
// given, MakeWorkingPath gives nothing or a path inside the working directory, and a shape
// name loads nothing but a file of the qz folder (which here holds none, so nothing loads).
//
// Input: up to three parts separated by NUL characters (UTF-16): a name or relative path, a
// file name and an extension.
#include "fuzz/fuzz_support.h"
#include "geometry/shape_cache.h"
#include "model/working_path.h"
#include "platform/file_lookup.h"
#include "platform/process_settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

// <temp>/outside and <temp>/wd itself hold valid shape files (had a name reached one, it would
// load) beside the working directory's empty qz folder; <temp>/wd also holds files and folders
// of mixed case to be found.
struct Folders {
    QTemporaryDir temp;
    QString wd;

    Folders()
    {
        const QDir root(temp.path());
        root.mkpath("wd/qz");
        root.mkpath("wd/Sub/Deeper");
        root.mkpath("outside/qz");
        wd = root.filePath("wd");
        for (const char *name : {"wd/File.txt", "wd/Sub/Name.QZF", "wd/Simplex.qzf", "wd/a.qzf", "wd/a.qzl",
                                 "outside/a.qzf", "outside/a.qzl", "outside/qz/a.qzf", "outside/qz/a.qzl"}) {
            const bool logo = QString::fromLatin1(name).endsWith(u"qzl");
            QFile::copy(QStringLiteral(KAVEL_SOURCE_DIR "/fuzz/corpus/shape_file/")
                            + QString::fromLatin1(logo ? "square.qzl" : "roman.qzf"),
                        root.filePath(name));
        }
    }
};

bool inside(const QString &path, const QString &folder)
{
    const QString clean = QDir::cleanPath(path);
    return clean == folder || clean.startsWith(folder + u'/');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Folders folders;
    fuzz_support::InstallSilentDialogs();
    platform::SetWorkingDirectory(folders.wd);

    const QString input = QString::fromUtf16(reinterpret_cast<const char16_t *>(data), qsizetype(size / 2));
    const QStringList parts = input.split(QChar(0));
    const QString first = parts.value(0), name = parts.value(1), ext = parts.value(2);

    if (const auto path = platform::ResolvePathNoCase(folders.wd, first))
        fuzz_support::Check(inside(*path, folders.wd));
    if (const auto path = platform::FindFileNoCase(folders.wd, first)) {
        fuzz_support::Check(inside(*path, folders.wd) && QDir::cleanPath(*path) != folders.wd);
        fuzz_support::Check(!QDir::cleanPath(*path).mid(folders.wd.size() + 1).contains(u'/'));
    }
    const QString working = model::MakeWorkingPath(first, name, ext);
    fuzz_support::Check(working.isEmpty() || inside(working, folders.wd));

    for (int kind : {geometry::SHAPE_KIND_FONT, geometry::SHAPE_KIND_LOGO})
        fuzz_support::Check(geometry::LoadShapeFile(first, kind) == nullptr);
    return 0;
}
