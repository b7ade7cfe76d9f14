#pragma once

#include "datasources/data_files.h"
#include "platform/ui_bridge.h"

#include <QPointer>
#include <QWidget>

namespace datasources::ui {

// The file dialog that names the data file when a job names none, and for File Open
// Datafile: "Data Files (*.txt)", a missing file may be named (it is created), "txt" added
// to a name without an extension. Callable from any thread (create this object on the UI
// thread): a job thread's question is shown on the UI thread and blocks only that thread, and
// the dialog closes unanswered when that thread's machine closes.
class QtDataFileChooser : public DataFileChooser {
public:
    void SetMainWindow(QWidget *window) { m_mainWindow = window; }
    std::optional<QString> ChooseDataFile() override;

private:
    QPointer<QWidget> m_mainWindow;
    platform::UiBridge m_bridge;
};

} // namespace datasources::ui
