/*
 * Runs the external converter on a file the operator chose and reports the outcome as an
 * ImportResult. runConverter removes any old error file and starts the converter in the working
 * directory with all standard streams on the null device. It polls until the converter ends or a
 * stop is requested. It then judges the run by exit status, exit code and whether the expected
 * output file exists, preferring the converter's own error text. ImportedLogoParams separately
 * builds a node's parameter string from a document's insert point.
 */
#include "geometry/shape_import.h"

#include "model/fields.h"
#include "model/kavel_doc.h"
#include "model/working_path.h"
#include "platform/format.h"
#include "platform/process_settings.h"
#include "platform/text_codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>

namespace geometry {

namespace {

// How much of qz.err the operator is shown.
constexpr qint64 kMaxErrorText = 511;
// How often a running converter is checked for a stop request.
constexpr int kStopPollMs = 50;

QString errorFilePath()
{
    // Built with an empty first argument, unlike the output path below, which passes "qz".
    return model::MakeWorkingPath({}, QStringLiteral("qz"), QStringLiteral("err"));
}

QString readErrorText()
{
    QFile file(errorFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Only the first 511 bytes are read and decoded as Windows-1252. A missing file gives an empty
    // text, which callers treat as no converter text.
    return platform::DecodeWindows1252(file.read(kMaxErrorText));
}

// The system error behind a converter that cannot start.
int startErrorCode(const QString &program)
{
    // Used only in the start-failure message: ENOENT when the path is missing, EACCES for a folder
    // or a non-executable file, and 0 when the file looks runnable, so the cause lies elsewhere.
    const QFileInfo info(program);
    if (!info.exists())
        return ENOENT;
    if (!info.isFile() || !info.isExecutable())
        return EACCES;
    return 0;
}

ImportResult runConverter(const QString &sourcePath, const QString &extension, std::stop_token stop)
{
    ImportResult result;
    const QString workingDirectory = platform::WorkingDirectory();
    const QString program = QDir(workingDirectory).filePath(QStringLiteral("qz32"));
    // The converter runs in the working directory, so a relative path must not be read there.
    const QString source = QFileInfo(sourcePath).absoluteFilePath();

    // A text left by an earlier run must not be taken for this one's.
    if (const QString stale = errorFilePath(); !stale.isEmpty())
        QFile::remove(stale);

    QProcess process;
    process.setProgram(program);
    process.setArguments({source});
    process.setWorkingDirectory(workingDirectory);
    // With every stream on the null device the converter cannot wait for input or fill a pipe; its
    // only report is qz.err.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    // -1 waits without a timeout.
    if (!process.waitForStarted(-1)) {
        result.message = platform::Format(u"Unable to execute %s\n %s\n Error = %x ",
                                          QStringLiteral("\"%1\"  \"%2\"").arg(program, source),
                                          process.errorString(), startErrorCode(program));
        return result;
    }
    // waitForFinished also returns false when the process is already gone, so the state check
    // tells that apart from a timeout. A stop is noticed within about 50 ms.
    while (!process.waitForFinished(kStopPollMs)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (stop.stop_requested()) {
            process.kill();
            // Waiting after kill reaps the process before returning; qz.err is not read for a
            // cancelled run.
            process.waitForFinished(-1);
            result.status = ImportStatus::Cancelled;
            return result;
        }
    }

    // Read before the status checks so the converter's own text wins over the generic texts below;
    // even a success may carry one.
    result.message = readErrorText();
    if (process.exitStatus() != QProcess::NormalExit) {
        if (result.message.isEmpty())
            result.message = QStringLiteral("The converter %1 stopped abnormally.").arg(program);
        return result;
    }
    if (process.exitCode() != 0) {
        if (result.message.isEmpty())
            result.message = QStringLiteral("The converter %1 failed with exit code %2.").arg(program).arg(process.exitCode());
        return result;
    }
    const QString title = QFileInfo(source).fileName();
    // The title is the source's full file name, extension included. An empty path counts as
    // missing output.
    const QString output = model::MakeWorkingPath(QStringLiteral("qz"), title, extension);
    if (output.isEmpty() || !QFileInfo(output).isFile()) {
        if (result.message.isEmpty())
            result.message = QStringLiteral("The converter %1 left no shape file for %2.").arg(program, source);
        return result;
    }
    result.status = ImportStatus::Converted;
    return result;
}

} // namespace

ImportResult ImportShxFont(const QString &fontPath, std::stop_token stop)
{
    return runConverter(fontPath, QStringLiteral("qzf"), std::move(stop));
}

ImportResult ImportLogo(const QString &drawingPath, std::stop_token stop)
{
    return runConverter(drawingPath, QStringLiteral("qzl"), std::move(stop));
}

QString ImportedLogoParams(const model::CKavelDoc &doc, const QString &drawingPath)
{
    const QString title = QFileInfo(drawingPath).completeBaseName();
    const QString x = doc.MachineToTextX(doc.InsertPoint().x());
    const QString y = doc.MachineToTextY(doc.InsertPoint().y());
    return model::JoinFields({title, u"1.0", u"1.0", x, y, u"0.0", u"0.0", u"0.0", u"0.0", u""});
}

} // namespace geometry
