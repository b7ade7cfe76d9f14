#include "shell/ui/logo_import.h"

#include "geometry/shape_import.h"
#include "model/working_path.h"
#include "platform/user_dialogs.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QProgressDialog>

#include <thread>

namespace shell {

namespace {

// Runs the converter on a worker thread; the UI goes on meanwhile, and the window's Cancel
// stops the converter.
geometry::ImportResult convertWithCancel(QWidget *parent, const QString &path)
{
    QProgressDialog progress(QStringLiteral("Converting %1...").arg(path), QStringLiteral("Cancel"), 0, 0, parent);
    progress.setWindowModality(Qt::WindowModal);
    // Shown at once: the window keeps the operator out of the job while the converter runs.
    progress.show();
    QEventLoop loop;
    geometry::ImportResult result;
    std::jthread worker([&result, path, &loop](std::stop_token stop) {
        result = geometry::ImportLogo(path, stop);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QObject::connect(&progress, &QProgressDialog::canceled, &loop, [&worker] { worker.request_stop(); });
    loop.exec();
    worker.join();
    return result;
}

} // namespace

QString ImportLogoForInsert(QWidget *parent, const model::CKavelDoc &doc)
{
    const QString path = QFileDialog::getOpenFileName(parent, QString(), model::MakeWorkingPath(QStringLiteral("qz")),
                                                      QStringLiteral("Logo Files (*.qzl *.plt *.dxf)"));
    if (path.isEmpty())
        return {};
    const geometry::ImportResult result = convertWithCancel(parent, path);
    if (!result.message.isEmpty())
        platform::ShowMessage(result.message);
    if (result.status == geometry::ImportStatus::Cancelled)
        return {};
    return geometry::ImportedLogoParams(doc, path);
}

} // namespace shell
