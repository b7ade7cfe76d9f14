/*
 * Runs the SHX/SHP font import. It gets a path from the caller's question or from a file dialog,
 * converts the font on a worker while a cancellable wait window shows, then reports the outcome in
 * a message box.
 */
#include "geometry/ui/font_import_command.h"

#include "geometry/shape_import.h"
#include "geometry/ui/import_wait.h"
#include "model/working_path.h"
#include "platform/format.h"
#include "platform/user_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace geometry::ui {

namespace {

std::optional<QString> askFontPath(QWidget *parent, const QString &folder)
{
    QFileDialog dialog(parent, QString(), folder, QStringLiteral("Font Files (*.shp *.shx)"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("shx"));
    // A dialog can be accepted without a selected file; that counts as a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace

void ImportFontCommand(QWidget *parent, const FontPathQuestion &askPath)
{
    const QString folder = model::MakeWorkingPath({}, QStringLiteral("qz"), {});
    // An empty std::function tests false, so the default argument falls back to the file dialog.
    const std::optional<QString> path = askPath ? askPath(parent, folder) : askFontPath(parent, folder);
    if (!path)
        return;
    const QString name = QFileInfo(*path).fileName();
    // The lambda holds its own copy of the path for the worker thread, and the stop token lets
    // Cancel stop the converter.
    const ImportResult result = RunImportWaiting(
        parent, platform::Format(u"Converting %s ...", name),
        [font = *path](std::stop_token stop) { return ImportShxFont(font, std::move(stop)); });
    // A cancelled conversion shows nothing.
    switch (result.status) {
    case ImportStatus::Cancelled: return;
    case ImportStatus::Failed:
        platform::ShowMessage(result.message, platform::MessageButtons::Ok, platform::MessageIcon::Warning);
        return;
    case ImportStatus::Converted: {
        // baseName drops the extension, so "roman.shx" is reported as "roman"; the wait label
        // shows the full file name.
        QString text = platform::Format(u"The font %s is ready for the text marks.", QFileInfo(*path).baseName());
        // The converter's own text follows after a blank line.
        if (!result.message.isEmpty())
            text += QStringLiteral("\n\n") + result.message;
        platform::ShowMessage(text, platform::MessageButtons::Ok, platform::MessageIcon::Information);
        return;
    }
    }
}

} // namespace geometry::ui
