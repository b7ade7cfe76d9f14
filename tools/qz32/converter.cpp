/*
 * Turns one input file into a shape file in the qz folder: the suffix picks a reader, the reader's
 * design is written out, and a logo shape file is checked and copied as it is. ConvertFile reads
 * the input, with a size bound, before it resolves the output path, so a missing or oversized
 * input is reported before the qz folder is created. Each helper returns an empty string on
 * success and the reason otherwise, and ConvertFile passes the first reason on.
 */
#include "tools/qz32/converter.h"

#include "geometry/shape_file.h"
#include "platform/bounded_file.h"
#include "platform/file_lookup.h"
#include "tools/qz32/dxf_drawing.h"
#include "tools/qz32/hpgl_drawing.h"
#include "tools/qz32/jhf_font.h"
#include "tools/qz32/shp_font.h"
#include "tools/qz32/shx_font.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <optional>

namespace qz32 {

namespace {

// Far beyond any font or drawing the converter is meant for.
constexpr qint64 kMaxInputSize = 64 * 1024 * 1024;

// A missing file gets a message of its own; any other refusal passes the bounded read's reason on.
// `bytes` is set only on success.
QString readInput(const QString &path, QByteArray &bytes)
{
    platform::BoundedRead input = platform::ReadBoundedFile(path, kMaxInputSize);
    if (input.status == platform::BoundedRead::Status::Missing)
        return QStringLiteral("%1 does not exist").arg(path);
    if (input.status != platform::BoundedRead::Status::Ok)
        return input.reason;
    bytes = std::move(input.bytes);
    return {};
}

bool isLogoShapeFile(const QByteArray &bytes)
{
    // The length check comes first, so a file shorter than the header is refused without reading
    // past its end.
    return bytes.size() >= geometry::ShapeFileHeader::kSize
        && qFromLittleEndian<std::uint16_t>(bytes.constData() + geometry::ShapeFileHeader::kMagic) == geometry::SHAPE_MAGIC
        && qFromLittleEndian<std::uint16_t>(bytes.constData() + geometry::ShapeFileHeader::kVersion) == geometry::SHAPE_VERSION;
}

// Why the program could not draw the logo shape file `bytes`, empty when it can: every entry
// the header counts must be whole, hold only jumps and lines, and there must be one at least.
QString logoProblem(const QString &inputPath, const QByteArray &bytes)
{
    if (!isLogoShapeFile(bytes))
        return QStringLiteral("%1 is not a shape file").arg(inputPath);
    const geometry::ShapeFileParse parse = geometry::ParseShapeFile(bytes, geometry::SHAPE_KIND_LOGO);
    // The header's count is a signed 16-bit value; a negative count is taken as zero below.
    // Example: a header counting 5 entries of which 3 parse gives "entry 4 of the 5 it counts is
    // damaged".
    const int count = qFromLittleEndian<std::int16_t>(bytes.constData() + geometry::ShapeFileHeader::kEntryCount);
    const std::size_t read = parse.file ? parse.file->entries.size() : 0;
    if (read < std::size_t(std::max(count, 0)))
        return QStringLiteral("%1: entry %2 of the %3 it counts is damaged").arg(inputPath).arg(read + 1).arg(count);
    if (read == 0)
        return QStringLiteral("%1 holds no outline").arg(inputPath);
    // Only the first parse message is reported, trimmed.
    if (!parse.messages.isEmpty())
        return QStringLiteral("%1: %2").arg(inputPath, parse.messages.first().trimmed());
    return {};
}

QString copyShapeFile(const QString &inputPath, const QByteArray &bytes, const QString &outputPath)
{
    if (QString problem = logoProblem(inputPath, bytes); !problem.isEmpty())
        return problem;
    // canonicalFilePath is empty for a path that does not exist, so a new output never matches; a
    // match means the input is already the output, reached perhaps through another spelling or a
    // link.
    const QString input = QFileInfo(inputPath).canonicalFilePath();
    if (!input.isEmpty() && input == QFileInfo(outputPath).canonicalFilePath())
        return {}; // already in its place
    QSaveFile file(outputPath);
    // QSaveFile replaces the output only on commit, so a failed or short write leaves any earlier
    // file in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(outputPath, file.errorString());
    return {};
}

std::optional<QString> outputPath(const QString &workingDirectory, const QString &fileName,
                                  QString &error)
{
    // An existing qz folder is found whatever the case of its name; mkpath also succeeds when the
    // folder already exists.
    const std::optional<QString> folder = platform::ResolvePathNoCase(workingDirectory, QStringLiteral("qz"));
    if (!folder || !QDir().mkpath(*folder)) {
        error = QStringLiteral("cannot create the qz folder in %1").arg(workingDirectory);
        return std::nullopt;
    }
    const std::optional<QString> path = platform::ResolvePathNoCase(*folder, fileName);
    if (!path)
        error = QStringLiteral("%1 is not a valid file name").arg(fileName);
    return path;
}

} // namespace

QString ConvertFile(const QString &inputPath, const QString &workingDirectory)
{
    const QFileInfo info(inputPath);
    // The title stops at the first '.', the suffix starts after the last: "logo.v2.dxf" becomes
    // qz/logo.qzl. A name starting with '.' has no title.
    const QString title = info.fileName().section(u'.', 0, 0);
    if (title.isEmpty())
        return QStringLiteral("%1 has no title before its first '.'").arg(inputPath);
    const QString type = info.suffix().toLower();
    const bool font = type == u"jhf" || type == u"shp" || type == u"shx";
    if (!font && type != u"plt" && type != u"dxf" && type != u"qzl")
        return QStringLiteral("%1: unknown file type (fonts: .shx, .shp, .jhf; drawings: .plt, .dxf, .qzl)").arg(inputPath);

    QByteArray bytes;
    if (QString error = readInput(inputPath, bytes); !error.isEmpty())
        return error;
    QString error;
    const std::optional<QString> output =
        outputPath(workingDirectory, title + (font ? QStringLiteral(".qzf") : QStringLiteral(".qzl")), error);
    if (!output)
        return error;
    if (type == u"qzl")
        return copyShapeFile(inputPath, bytes, *output);

    // Only "plt" reaches the last branch, since the type check above refused every other suffix.
    const Conversion conversion = type == u"jhf" ? ReadJhfFont(bytes)
                                  : type == u"shp" ? ReadShpFont(bytes)
                                  : type == u"shx" ? ReadShxFont(bytes)
                                  : type == u"dxf" ? ReadDxfDrawing(bytes)
                                                   : ReadHpglDrawing(bytes);
    if (!conversion.error.isEmpty())
        return QStringLiteral("%1: %2").arg(info.fileName(), conversion.error);
    return geometry::WriteShapeFile(*output, conversion.design);
}

} // namespace qz32
