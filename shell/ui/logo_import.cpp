/*
 * Lets the operator pick a drawing, converts it into a logo on a worker that can be cancelled,
 * shows the converter's report, and returns the insert parameters.
 */
#include "shell/ui/logo_import.h"

#include "geometry/shape_import.h"
#include "geometry/ui/import_wait.h"
#include "model/working_path.h"
#include "platform/format.h"
#include "platform/user_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace shell {

QString ImportLogoForInsert(QWidget *parent, const model::CKavelDoc &doc)
{
    // The dialog opens in the working directory's qz folder. An empty path means the operator
    // cancelled.
    const QString path = QFileDialog::getOpenFileName(parent, QString(), model::MakeWorkingPath(QStringLiteral("qz")),
                                                      QStringLiteral("Logo Files (*.qzl *.plt *.dxf)"));
    if (path.isEmpty())
        return {};
    // The converter gets a stop token, so the waiting window's cancel can end it.
    const geometry::ImportResult result = geometry::ui::RunImportWaiting(
        parent, platform::Format(u"Converting %s ...", QFileInfo(path).fileName()),
        [path](std::stop_token stop) { return geometry::ImportLogo(path, std::move(stop)); });
    // Only a cancel returns empty; a failed conversion still reports and returns the parameters.
    if (result.status == geometry::ImportStatus::Cancelled)
        return {};
    if (!result.message.isEmpty())
        platform::ShowMessage(result.message);
    return geometry::ImportedLogoParams(doc, path);
}

} // namespace shell
