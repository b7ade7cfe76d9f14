/*
 * Asks for a data file in a modal file dialog over the main window, through AskInDialog and the
 * bridge. The first lambda builds the dialog and the second turns its result into a path, or
 * nothing when cancelled.
 */
#include "datasources/ui/data_file_chooser.h"

#include "platform/ui/ask_in_dialog.h"

#include <QFileDialog>

namespace datasources::ui {

std::optional<QString> QtDataFileChooser::ChooseDataFile()
{
    return platform::AskInDialog<QString>(
        m_bridge, m_mainWindow,
        [](QWidget *parent) -> QDialog * {
            // AskInDialog supplies the parent; AnyFile also accepts a file that does not exist
            // yet.
            auto *dialog = new QFileDialog(parent, QString(), QString(), QStringLiteral("Data Files (*.txt)"));
            dialog->setAcceptMode(QFileDialog::AcceptOpen);
            dialog->setFileMode(QFileDialog::AnyFile);
            dialog->setDefaultSuffix(QStringLiteral("txt"));
            return dialog;
        },
        [](QDialog *dialog, int result) -> std::optional<QString> {
            const QStringList files = static_cast<QFileDialog *>(dialog)->selectedFiles();
            // Cancelling, or an empty selection, gives nothing.
            if (result != QDialog::Accepted || files.isEmpty())
                return std::nullopt;
            return files.constFirst();
        });
}

} // namespace datasources::ui
