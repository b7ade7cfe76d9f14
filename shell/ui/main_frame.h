#pragma once

#include "shell/frame_core.h"
#include "shell/frame_view.h"
#include "shell/message_pane.h"
#include "shell/ui/kavel_splitter.h"
#include "platform/service.h"

#include <QMainWindow>
#include <QPointer>

#include <map>
#include <memory>
#include <vector>

class QMenu;

namespace model {
class CDebugWnd;
class CKavelDoc;
class CSecurity;
}

namespace platform {
class CMessage;
}

namespace geometry::ui {
class CKavelView;
}

namespace datasources::ui {
class CBufferView;
}

namespace machine {
class CDiag;
}

namespace shell {

class CKavelBar;
class CKavelStatus;
class CSayBar;
class JobTreeView;

// Command ids of the main window's menus, toolbar and accelerators.
enum MainCommand : int {
    ID_HELP_FILE = 2008,
    ID_FILE_NEW = 2012,
    ID_FILE_OPEN = 2013,
    ID_FILE_SAVE_CMD = 2014,
    ID_FILE_SAVE_AS_CMD = 2015,
    ID_FILE_SAVE_AS_TEXT_CMD = 2016,
    ID_FILE_IMPORT_FONT_CMD = 2017,
    ID_FILE_OPEN_DATAFILE = 2018,
    ID_FILE_CLOSE_DATAFILE = 2019,
    ID_FILE_EXIT = 2020,
    ID_EDIT_UNDO_CMD = 2021,
    ID_EDIT_COPY_CMD = 2024,
    ID_EDIT_PASTE_CMD = 2025,
    ID_EDIT_EDIT_CMD = 2022,
    ID_EDIT_CUT_CMD = 2023,
    ID_EDIT_DELETE_CMD = 2026,
    ID_EDIT_COUNTER_CMD = 2029,
    ID_ADD_TEXT_CMD = 603,
    ID_ADD_LOGO_CMD = 604,
    ID_EDIT_TABLE_CMD = 2027,
    ID_EDIT_BUFFER_CMD = 2028,
    ID_SETUP_MACHINE = 2030,
    ID_SETUP_PREDEFINED = 2031,
    ID_SETUP_SPEED = 2032,
    ID_SETUP_FIELD = 2033,
    ID_SETUP_LOGON = 2036,
    ID_SETUP_AUX_PORT = 2037,
    ID_SETUP_TCP = 2050,
    ID_ADMIN_ACCESS = 105,
    ID_ADMIN_PASSWORD = 106,
    ID_ADMIN_LOGOFF = 107,
    ID_ADMIN_WORKING_DIR = 108,
    ID_VIEW_TOOLBAR = 2038,
    ID_VIEW_STATUS_BAR = 2039,
    ID_VIEW_SAY_BAR = 2040,
    ID_VIEW_REFRESH_CMD = 2042,
    ID_VIEW_BUFFER = 2043,
    ID_VIEW_IO_PORT = 2044,
    ID_VIEW_ENCODER = 2045,
    ID_VIEW_DEBUG = 2046,
    ID_HELP_ABOUT = 2048,
    ID_ZOOM_IN = 601,
    ID_ZOOM_OUT = 602,
    ID_ALIGN_LEFT_CMD = 403,
    ID_ALIGN_CENTER_CMD = 404,
    ID_ALIGN_RIGHT_CMD = 405,
    ID_ROTATE_CMD = 32796,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
    ID_LANGUAGE_FIRST = 1901,
    ID_LANGUAGE_LAST = 1909,
};

// The program's main window: menus, toolbar, say bar, the status bar and three panes side by
// side (job tree, buffer pane, job view). Its logic (machines, program messages, marking,
// alerts) is the FrameCore it owns; the window shows what the logic asks for and carries out
// the document and view commands. The window's close box (and File Exit) asks to save a
// modified document, keeps the layout in the user's profile and closes every machine.
class CMainFrame : public QMainWindow, public FrameView {
    Q_OBJECT
public:
    // `iniPath`: the machine configuration; `storePath`: the settings store.
    CMainFrame(model::CKavelDoc &doc, const QString &iniPath, const QString &storePath);
    ~CMainFrame() override;

    // Queues the machines' loading (it runs once the event loop runs) and relabels the menus.
    void LoadFrame();
    // Shows the window inside its screen's available area: at the size it opens with where
    // that area has room for it and its frame, else maximised, which the window system fits to
    // the area (an 800 x 600 panel, say).
    void Open();
    // Opens a document file (after asking to save a modified one); false when it was not read.
    bool OpenDocument(const QString &path);
    // The window title: "<configuration>: " when one is named, then the document's title.
    void OnUpdateFrameTitle();

    FrameCore &Core() { return *m_core; }
    CKavelStatus *StatusPanes() const { return m_status; }
    CKavelBar *ToolBar() const { return m_toolBar; }
    CSayBar *SayBar() const { return m_sayBar; }
    JobTreeView *Tree() const { return m_pTree; }
    geometry::ui::CKavelView *Preview() const { return m_pView; }
    datasources::ui::CBufferView *BufferView() const { return m_pBufferView; }
    QMenu *WindowMenu() const { return m_windowMenu; }
    // The action of a command id, or null.
    QAction *Command(int id) const;

    void ShowBufferPane();
    void HideBufferPane();
    bool BufferShown() const { return m_bBufferShown; }

    // FrameView
    void ClearMachineMenu() override;
    void AddMachineMenu(machine::CMachineBase &machine) override;
    void SetPaneText(int pane, const QString &text) override;
    void SetFaultColour(FaultColour colour) override;
    void CheckMachineMenu(int id, bool checked) override;
    void ShowSay(const QString &text) override;
    void RepaintPreview() override;
    void MoveHeadMarker(int x, int y, int z, int w) override;
    void ZoomReset() override;
    int RunAlert(const QString &caption, const QString &text) override;
    void EndAlert(int answer) override;
    void ShowDiagnosticIo(std::uint32_t outputs, std::uint32_t inputs) override;

protected:
    // The prompt of the menu command under the pointer shows in the message pane.
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // The first show gives the tree column its width, now that the window has its size.
    void showEvent(QShowEvent *event) override;
    // A document file dropped on the window is opened.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    QAction *addCommand(QWidget *menu, int id, const QString &text, const QKeySequence &key = {});
    void createMenus();
    void createToolBar();
    void createPanes();
    // The preview's mouse, in machine steps, shows in the status bar's XY pane.
    void ShowXYPosition(QPoint point);
    // The tree column's width when the profile keeps none.
    int defaultTreeWidth() const;
    void createShortcuts();
    void runCommand(int id);
    void updateCommands();
    void updateRecentFiles();
    void addRecentFile(const QString &path);
    void newDocument();
    void openDocumentDialog();
    // File Open Datafile: the chosen data file is closed and the operator names one again.
    void openDataFile();
    bool saveDocument(bool askName);
    void chooseLanguage(QAction *action);
    void openDebugWindow();
    // The debug window's test of the current machine's interrupt.
    void TestMachineInterrupt();
    void openHelpFile();
    // The current machine; null, after telling the operator, when the current index names none
    // (a reload left fewer machines).
    machine::CMachineBase *currentMachine();
    void EditMachines();
    void EditPredefinedIO();
    void EditField();
    void EditSpeed();
    void EditAuxPort();
    void EditTcp();
    void logon();
    void logoff();
    void setWorkingDirectory();
    void showDiagnostic(int id);
    void saveLayout();

    model::CKavelDoc &m_doc;
    QString m_storePath;
    // The access rights of the commands, installed for the program while the window exists.
    std::unique_ptr<model::CSecurity> m_security;
    platform::ServiceRegistration m_accessRights;
    QMenu *m_adminMenu = nullptr;
    std::unique_ptr<FrameCore> m_core;
    CKavelBar *m_toolBar = nullptr;
    CSayBar *m_sayBar = nullptr;
    CKavelStatus *m_status = nullptr;
    MessagePane m_messagePane;
    CKavelSplitter *m_splitter = nullptr;
    JobTreeView *m_pTree = nullptr;
    datasources::ui::CBufferView *m_pBufferView = nullptr;
    geometry::ui::CKavelView *m_pView = nullptr;
    platform::ServiceRegistration m_bufferChooser;
    int m_nHeadJogTimer = 0; // follows the head while the view's head marker is dragged
    QMenu *m_fileMenu = nullptr;
    QMenu *m_windowMenu = nullptr;
    QAction *m_recentSeparator = nullptr;
    std::vector<QAction *> m_recentFiles;
    std::map<int, QAction *> m_commands;
    std::vector<QPointer<platform::CMessage>> m_alerts; // open alerts, the latest last
    QPointer<model::CDebugWnd> m_debugWnd;
    QPointer<machine::CDiag> m_pDiag; // the open I/O diagnostic dialog
    bool m_bBufferShown = false;
    int m_nTreeWidth = 0;
    bool m_bPanesSized = false; // the tree column has had its width
    bool m_closing = false;
};

} // namespace shell
