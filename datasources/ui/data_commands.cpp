/*
 * Runs the Edit Table and Define Buffer commands. Edit Table uses the cached table or loads one
 * for this edit only, saves it on OK and takes a table it loaded back out of the cache. Define
 * Buffer keeps the records when the field count is unchanged and otherwise asks before rebuilding.
 * The buffer list is refilled at the end.
 */
#include "datasources/ui/data_commands.h"

#include "datasources/buffer_file.h"
#include "datasources/grid_definition.h"
#include "datasources/table_file.h"
#include "datasources/ui/buffer_view.h"
#include "datasources/ui/grid_define_dialog.h"
#include "datasources/ui/grid_dialog.h"
#include "model/language.h"
#include "model/working_path.h"
#include "platform/user_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace datasources::ui {

namespace {

constexpr int kRedefineQuestionText = 303;

std::optional<QString> askTableFile(QWidget *parent, const QString &folder)
{
    QFileDialog dialog(parent, QString(), folder, QStringLiteral("Table Files (*.txt)"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

} // namespace

void EditTableCommand(QWidget *parent, const TablePathQuestion &askPath)
{
    const QString folder = model::MakeWorkingPath(QStringLiteral("table"));
    // Without a question of its own the command uses the table file dialog.
    const std::optional<QString> path = askPath ? askPath(parent, folder) : askTableFile(parent, folder);
    if (!path)
        return;
    platform::UserMessages messages;
    std::shared_ptr<CTableFile> table = GetTableFile(*path);
    // The table is this command's own when it was not in the cache.
    const bool own = !table;
    if (own) {
        table = std::make_shared<CTableFile>();
        table->Load(*path, messages);
        // Loading problems are shown before the grid opens; clearing them keeps the save report
        // from repeating them.
        platform::ShowMessages(messages);
        messages.clear();
    }
    CGridDlg dialog(*table, QFileInfo(*path).fileName(), parent);
    if (dialog.exec() == QDialog::Accepted) {
        table->Save(messages);
        platform::ShowMessages(messages);
    }
    // Unregistered whether or not it was saved.
    if (own)
        table->Unregister();
}

void DefineBufferCommand(QWidget *parent, CBufferView &view)
{
    const std::shared_ptr<CBufferFile> buffer = view.GetOrChooseBuffer();
    if (!buffer)
        return;
    // The dialog starts from a default definition, which LoadFrom replaces with the buffer's.
    CGridDefine dialog(GridDefinition(), parent);
    dialog.LoadFrom(*buffer);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // With the same field count the records stay and the names, the maximum and the options
    // change; another count rebuilds the buffer empty in one step, once the operator agrees.
    const GridDefinition definition = dialog.Definition();
    if (definition.fieldCount == buffer->GetColumnCount())
        DefineGrid(*buffer, definition);
    else if (platform::ShowMessage(model::g_language.GetString(kRedefineQuestionText),
                                   platform::MessageButtons::OkCancel, platform::MessageIcon::Question)
             == platform::IDOK)
        dialog.SaveTo(*buffer);
    // Refilled after every OK, also when the operator declined the rebuild.
    view.FillList();
}

} // namespace datasources::ui
