// The buffer file named by a document opens or is refused for any path text, without crashing:
// one that opens is a regular file at that very path, and the buffer keeps the path it was
// given.
//
// Input: the path (UTF-16) below a temporary folder. Paths that climb out of it with ".." are
// skipped, so that a run never touches files elsewhere; everything else a document could hold
// is tried: empty names, NULs, very long names, folders, a FIFO and a symbolic link.
#include "fuzz/fuzz_support.h"
#include "datasources/buffer_file.h"
#include "datasources/current_buffer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>

namespace {

struct Folder {
    QTemporaryDir temp;
    Folder()
    {
        const QDir root(temp.path());
        root.mkpath("folder");
        ::mkfifo(QFile::encodeName(root.filePath("fifo")).constData(), 0600);
        QFile::link(root.filePath("folder"), root.filePath("link"));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Folder folder;
    fuzz_support::InstallSilentDialogs();
    const QString name = QString::fromUtf16(reinterpret_cast<const char16_t *>(data), qsizetype(size / 2));
    if (name.contains(u".."))
        return 0;
    const QString path = folder.temp.path() + u'/' + name;

    const std::shared_ptr<datasources::CBufferFile> buffer = datasources::OpenBuffer(nullptr, path);
    if (buffer) {
        fuzz_support::Check(buffer->GetPath() == path);
        fuzz_support::Check(QFileInfo(path).isFile());
    }
    datasources::DestroyBuffer();
    QFile::remove(path);
    return 0;
}
