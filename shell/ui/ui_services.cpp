/*
 * Installs the widget implementations of the logic libraries' services through
 * platform::Service<...>::Install and keeps each returned registration in m_registrations for as
 * long as the object lives. The data file chooser, count prompt and prompt sheet get the main
 * window through SetMainWindow before they are installed. The destructor withdraws the
 * registrations from last to first.
 */
#include "shell/ui/ui_services.h"

#include "datasources/ui/data_file_chooser.h"
#include "datasources/ui/data_node_dialog_editor.h"
#include "geometry/ui/mark_dialogs.h"
#include "machine/ui/count_dialog.h"
#include "machine/ui/prompt_sheet_dialog.h"
#include "model/file_dialogs.h"
#include "model/ui/base_seq_dialog.h"
#include "model/ui/node_dialogs.h"
#include "model/ui/system_clipboard_store.h"
#include "model/ui/transfer_node_editor.h"
#include "model/ui/variable_dialog.h"
#include "model/ui/variable_prompt_dialog.h"

#include <QFileDialog>
#include <QPointer>

namespace shell {

namespace {

// The save dialog of the document commands. The filter comes as "Name (*.ext)|*.ext|...||".
class QtFileDialogs : public model::FileDialogs {
public:
    // QPointer reads null once the main window is destroyed, and from then on the dialog is shown
    // without a parent.
    explicit QtFileDialogs(QWidget *parent) : m_parent(parent) {}
    std::optional<QString> GetSaveFileName(const QString &suggested, const QString &filter) override
    {
        QStringList names;
        // Names sit at even positions. For example, "Text (*.txt)|*.txt|All (*.*)|*.*||" splits
        // into four parts once the empty parts are skipped, and the names join as "Text
        // (*.txt);;All (*.*)", the form QFileDialog takes.
        const QStringList parts = filter.split(u'|', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < parts.size(); i += 2)
            names << parts[i];
        const QString path = QFileDialog::getSaveFileName(m_parent, QString(), suggested, names.join(QStringLiteral(";;")));
        // A cancelled dialog returns an empty path, which is reported as no file.
        if (path.isEmpty())
            return std::nullopt;
        return path;
    }

private:
    QPointer<QWidget> m_parent;
};

} // namespace

UiServices::UiServices(QWidget *mainWindow, geometry::ui::CKavelView *jobView)
{
    m_registrations.push_back(
        platform::Service<model::FileDialogs>::Install(std::make_shared<QtFileDialogs>(mainWindow)));
    m_registrations.push_back(platform::Service<model::ClipboardStore>::Install(
        std::make_shared<model::ui::SystemClipboardStore>()));
    m_registrations.push_back(
        platform::Service<model::NodeEditor>::Install(std::make_shared<model::ui::NodeDialogsEditor>()));
    m_registrations.push_back(platform::Service<model::BaseSeqEditor>::Install(
        std::make_shared<model::ui::BaseSeqDialogEditor>()));
    m_registrations.push_back(platform::Service<model::TransferNodeEditor>::Install(
        std::make_shared<model::ui::TransferNodeDialogEditor>()));
    m_registrations.push_back(platform::Service<model::VariableEditor>::Install(
        std::make_shared<model::ui::VariableDialogEditor>()));
    m_registrations.push_back(platform::Service<model::MarkEditor>::Install(
        std::make_shared<geometry::ui::MarkDialogsEditor>(jobView)));
    m_registrations.push_back(platform::Service<model::DataNodeEditor>::Install(
        std::make_shared<datasources::ui::DataNodeDialogEditor>()));
    auto dataFileChooser = std::make_shared<datasources::ui::QtDataFileChooser>();
    dataFileChooser->SetMainWindow(mainWindow);
    m_registrations.push_back(platform::Service<datasources::DataFileChooser>::Install(dataFileChooser));
    auto countPrompt = std::make_shared<machine::QtCountPrompt>();
    countPrompt->SetMainWindow(mainWindow);
    m_registrations.push_back(platform::Service<machine::CountPrompt>::Install(countPrompt));
    auto promptSheet = std::make_shared<machine::QtPromptSheet>();
    promptSheet->SetMainWindow(mainWindow);
    m_registrations.push_back(platform::Service<model::PromptSheet>::Install(promptSheet));
    m_registrations.push_back(platform::Service<model::VariablePrompter>::Install(
        std::make_shared<model::ui::VariablePromptDialogPrompter>(mainWindow)));
}

// The standard does not fix the order in which clear() or a vector's destructor destroys its
// elements, so they are popped from the back one at a time.
UiServices::~UiServices()
{
    // Withdrawn in the reverse order of installing.
    while (!m_registrations.empty())
        m_registrations.pop_back();
}

} // namespace shell
