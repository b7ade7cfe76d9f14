/*
 * The main window: it builds the menus, the toolbar, the say bar, the status bar and the
 * three-column splitter, and then routes every command by its integer id. Each QAction carries its
 * id; triggering it calls runCommand, which dispatches to the document, the job tree, the preview,
 * the FrameCore (machines and posted messages) or a setup dialog, and then calls updateCommands to
 * refresh every action's enabled and checked state from access rights and from the document. The
 * security object and the buffer view are lent out as services for the window's lifetime.
 * Status-pane presses and head-marker drags each run a 100 ms timer that drives jogging. Layout,
 * recent files and window flags persist in the user profile.
 */
#include "shell/ui/main_frame.h"

#include "datasources/current_buffer.h"
#include "datasources/data_files.h"
#include "datasources/ui/aux_port_dialog.h"
#include "datasources/ui/buffer_view.h"
#include "datasources/ui/data_commands.h"
#include "datasources/ui/tcp_dialog.h"
#include "geometry/ui/font_import_command.h"
#include "geometry/ui/kavel_view.h"
#include "machine/machine_base.h"
#include "machine/machine_list.h"
#include "machine/machine_norq3.h"
#include "machine/port_values.h"
#include "machine/predefined_io.h"
#include "machine/field_values.h"
#include "machine/ui/diag_dialog.h"
#include "machine/ui/diag_enc_dialog.h"
#include "machine/ui/field_dialog.h"
#include "machine/ui/machine_select_dialog.h"
#include "machine/ui/predefine_dialog.h"
#include "machine/ui/stylus_page.h"
#include "model/access_rights.h"
#include "model/debug_log.h"
#include "model/kavel_doc.h"
#include "model/language.h"
#include "model/security.h"
#include "model/ui/debug_wnd.h"
#include "model/ui/security_dialogs.h"
#include "model/ui/language_ui.h"
#include "model/working_path.h"
#include "platform/format.h"
#include "platform/process_settings.h"
#include "platform/settings_store.h"
#include "platform/ui/alert_dialog.h"
#include "platform/ui/control_id.h"
#include "platform/user_dialogs.h"
#include "shell/toolkit_translation.h"
#include "shell/tree_width.h"
#include "shell/ui/about_dlg.h"
#include "shell/ui/job_tree_view.h"
#include "shell/ui/kavel_bar.h"
#include "shell/ui/kavel_status.h"
#include "shell/ui/pane_focus.h"
#include "shell/ui/say_bar.h"
#include "shell/ui/toolbar_icons.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>

namespace shell {

namespace {

// The recent-file list is kept under the keys File1 to File4 of the profile's "Recent File List"
// group.
constexpr int kRecentFiles = 4;
// The window's size when it opens, and the room its frame (title bar and borders) may take
// beyond it on the screen, which the window system tells only once the window shows.
constexpr QSize kOpeningSize(1000, 700);
constexpr QSize kFrameRoom(32, 64);

// The texts of the commands whose ids name a popup's text (TCP/IP 2050 the tree's "Tree",
// Help File 2008 the "Help" popup).
constexpr int kTcpMenuText = 49;
constexpr int kHelpFileMenuText = 47;
// Help File finds no operator's guide in the working directory.
constexpr int kTextHelpNotInstalled = 362;
// The Open and Save dialogs share this filter.
const QString kDocumentFilter = QStringLiteral("Kavelmark Files (*.kvl)");

// The title shows the bare file name, or "Untitled" for a document never saved.
QString documentTitle(const model::CKavelDoc &doc)
{
    return doc.PathName().isEmpty() ? QStringLiteral("Untitled") : QFileInfo(doc.PathName()).fileName();
}

} // namespace

// The security object loads its access list from the store first, and the access-rights service is
// then lent from it, so m_security must outlive the lending, which the destructor withdraws first.
CMainFrame::CMainFrame(model::CKavelDoc &doc, const QString &iniPath, const QString &storePath)
    : m_doc(doc), m_storePath(storePath)
{
    setObjectName(QStringLiteral("mainFrame"));
    m_security = std::make_unique<model::CSecurity>(platform::SettingsStore(storePath));
    platform::ShowMessages(m_security->LoadAccess());
    m_accessRights = platform::Service<model::AccessRights>::Lend(*m_security);
    m_core = std::make_unique<FrameCore>(*this, doc, iniPath, storePath);

    // The menus and the toolbar are made before the say bar, whose default height is the toolbar's
    // size hint.
    createMenus();
    createToolBar();

    const std::unique_ptr<QSettings> profile = platform::OpenUserProfile();
    const int barHeight = m_toolBar->sizeHint().height();
    // A saved SayHeight of 0 or less falls back to the toolbar's height.
    const int sayHeight = profile->value(QStringLiteral("Init/SayHeight"), barHeight).toInt();
    // The break puts the say bar on its own row below the toolbar.
    addToolBarBreak();
    m_sayBar = new CSayBar(sayHeight > 0 ? sayHeight : barHeight, barHeight, this);
    addToolBar(Qt::TopToolBarArea, m_sayBar);

    m_status = new CKavelStatus(this);
    setStatusBar(m_status);
    // The core decides whether the pressed pane starts a jog. Only then does a 100 ms timer start,
    // and never a second one while m_nTimer holds an id.
    connect(m_status, &CKavelStatus::panePressed, this, [this](int pane, bool ctrl) {
        if (m_core->OnStatusPanePressed(pane, ctrl) && m_status->m_nTimer == 0)
            m_status->m_nTimer = startTimer(100);
    });
    // The release always reaches the core, which is told whether a jog timer was running.
    connect(m_status, &CKavelStatus::paneReleased, this, [this] {
        const bool jogging = m_status->m_nTimer != 0;
        if (jogging) {
            killTimer(m_status->m_nTimer);
            m_status->m_nTimer = 0;
        }
        m_core->OnStatusPaneReleased(jogging);
    });

    // The status bar exists before the panes because the preview's mouse moves write to its XY
    // pane.
    createPanes();
    createShortcuts();

    // The document shows the marks' font and height through the toolbar. This link and the buffer
    // link are cleared in the destructor, before these widgets go.
    m_doc.SetToolbar(m_toolBar);
    connect(m_toolBar, &CKavelBar::fontChosen, &m_doc, &model::CKavelDoc::SetFont);
    connect(m_toolBar, &CKavelBar::heightChanged, &m_doc, &model::CKavelDoc::SetHeight);
    connect(&m_doc, &model::CKavelDoc::modifiedChanged, this, [this] { updateCommands(); });
    connect(&m_doc, &model::CKavelDoc::viewsUpdateRequested, this, [this] { updateCommands(); });
    // Counter resets and triggers are posted to the core's message queue, not run here.
    connect(&m_doc, &model::CKavelDoc::resetCountersRequested, this,
            [this] { m_core->Messages().Post(model::MakeMessage(model::WM_RESET_COUNTERS)); });
    connect(&m_doc, &model::CKavelDoc::triggerRequested, this,
            [this] { m_core->Messages().Post(model::MakeMessage(model::WM_TRIGGER)); });

    // The debug window opens again if it was open when the window last closed (saveLayout stores
    // the flag).
    if (profile->value(QStringLiteral("Init/DebugWnd"), 0).toInt() != 0)
        openDebugWindow();
    setAcceptDrops(true);
    // The window starts at the opening size; Open decides between that and maximized.
    resize(kOpeningSize);
    updateCommands();
    OnUpdateFrameTitle();
}

CMainFrame::~CMainFrame()
{
    // The access service goes first, then the document's links to widgets owned by this window.
    m_accessRights.Reset();
    m_doc.SetToolbar(nullptr);
    m_doc.SetBufferLink(nullptr);
    // The machines end their threads before the window that shows their messages goes.
    m_core->CloseMachines();
}

// Shows the window at its opening size only when that size plus the frame room (1032 x 764) fits
// the screen. On an available 1024 x 768 the bounded size is 1024 x 764, which differs, so the
// window opens maximized.
void CMainFrame::Open()
{
    const QSize available = screen()->availableGeometry().size();
    if ((kOpeningSize + kFrameRoom).boundedTo(available) == kOpeningSize + kFrameRoom)
        show();
    else
        showMaximized();
}

// Returns nullptr for an id that has no action; several callers dereference the result, so they
// only pass ids that have been registered.
QAction *CMainFrame::Command(int id) const
{
    const auto found = m_commands.find(id);
    return found == m_commands.end() ? nullptr : found->second;
}

// Every command gets its id in kIdProperty, a status tip from CommandPrompt and a route to
// runCommand. A null menu registers the action only, for the toolbar or a shortcut. A repeated id
// replaces the map entry, and the earlier action can no longer be found through Command.
QAction *CMainFrame::addCommand(QWidget *menu, int id, const QString &text, const QKeySequence &key)
{
    auto *action = new QAction(text, this);
    action->setProperty(platform::kIdProperty, id);
    action->setStatusTip(CommandPrompt(id));
    if (!key.isEmpty())
        action->setShortcut(key);
    connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
    if (menu)
        menu->addAction(action);
    m_commands[id] = action;
    return action;
}

void CMainFrame::createMenus()
{
    QMenuBar *bar = menuBar();
    m_fileMenu = bar->addMenu(QStringLiteral("&File"));
    addCommand(m_fileMenu, ID_FILE_NEW, QStringLiteral("&New"), QKeySequence(Qt::CTRL | Qt::Key_N));
    addCommand(m_fileMenu, ID_FILE_OPEN, QStringLiteral("&Open..."), QKeySequence(Qt::CTRL | Qt::Key_O));
    addCommand(m_fileMenu, ID_FILE_SAVE_CMD, QStringLiteral("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S));
    addCommand(m_fileMenu, ID_FILE_SAVE_AS_CMD, QStringLiteral("Save &As..."));
    addCommand(m_fileMenu, ID_FILE_SAVE_AS_TEXT_CMD, QStringLiteral("Save As &Text..."));
    addCommand(m_fileMenu->addMenu(QStringLiteral("&Import")), ID_FILE_IMPORT_FONT_CMD, QStringLiteral("SHX/SHP..."));
    m_fileMenu->addSeparator();
    addCommand(m_fileMenu, ID_FILE_OPEN_DATAFILE, QStringLiteral("Open &Datafile..."));
    addCommand(m_fileMenu, ID_FILE_CLOSE_DATAFILE, QStringLiteral("&Close Datafile"));
    // The separator is kept so that updateRecentFiles can hide it while the list is empty.
    m_recentSeparator = m_fileMenu->addSeparator();
    // Four placeholder items are made once. updateRecentFiles sets their texts and stores each
    // full path in the action's data, which is what gets opened.
    for (int i = 0; i < kRecentFiles; ++i) {
        auto *recent = m_fileMenu->addAction(QString());
        connect(recent, &QAction::triggered, this, [this, recent] {
            OpenDocument(recent->data().toString());
        });
        m_recentFiles.push_back(recent);
    }
    m_fileMenu->addSeparator();
    addCommand(m_fileMenu, ID_FILE_EXIT, QStringLiteral("E&xit"));
    updateRecentFiles();

    QMenu *edit = bar->addMenu(QStringLiteral("&Edit"));
    addCommand(edit, ID_EDIT_UNDO_CMD, QStringLiteral("&Undo"), QKeySequence(Qt::ALT | Qt::Key_Backspace));
    edit->addSeparator();
    addCommand(edit, ID_EDIT_EDIT_CMD, QStringLiteral("&Edit..."));
    addCommand(edit, ID_EDIT_CUT_CMD, QStringLiteral("Cu&t"), QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    addCommand(edit, ID_EDIT_COPY_CMD, QStringLiteral("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_Insert));
    addCommand(edit, ID_EDIT_PASTE_CMD, QStringLiteral("&Paste"), QKeySequence(Qt::CTRL | Qt::Key_V));
    addCommand(edit, ID_EDIT_DELETE_CMD, QStringLiteral("&Delete"), QKeySequence(Qt::Key_Delete));
    edit->addSeparator();
    addCommand(edit, ID_EDIT_TABLE_CMD, QStringLiteral("&Table..."));
    addCommand(edit, ID_EDIT_BUFFER_CMD, QStringLiteral("B&uffer..."));
    addCommand(edit, ID_EDIT_COUNTER_CMD, QStringLiteral("C&ounter..."));

    QMenu *setup = bar->addMenu(QStringLiteral("&Setup"));
    QMenu *language = setup->addMenu(QStringLiteral("&Language"));
    // The language items are made with no text. Their runCommand connection is swapped for
    // chooseLanguage, which takes the language name from the action's text. updateCommands leaves
    // them out of the access checks.
    for (int id = ID_LANGUAGE_FIRST; id <= ID_LANGUAGE_LAST; ++id) {
        QAction *action = addCommand(language, id, QString());
        disconnect(action, &QAction::triggered, this, nullptr);
        connect(action, &QAction::triggered, this, [this, action] { chooseLanguage(action); });
    }
    setup->addSeparator();
    addCommand(setup, ID_SETUP_MACHINE, QStringLiteral("&Machine..."));
    addCommand(setup, ID_SETUP_PREDEFINED, QStringLiteral("&Pre-defined..."));
    addCommand(setup, ID_SETUP_SPEED, QStringLiteral("&Speed..."));
    addCommand(setup, ID_SETUP_FIELD, QStringLiteral("&Field..."));
    addCommand(setup, ID_SETUP_AUX_PORT, QStringLiteral("&Aux Port..."));
    addCommand(setup, ID_SETUP_TCP, QStringLiteral("&TCP/IP..."))->setProperty(model::kTextIdProperty, kTcpMenuText);
    addCommand(setup, ID_SETUP_INITIALIZE, QStringLiteral("&Initialize"));
    addCommand(setup, ID_SETUP_HOME, QStringLiteral("&Home"));
    addCommand(setup, ID_SETUP_LOGON, QStringLiteral("&Administrator Logon..."));

    QMenu *view = bar->addMenu(QStringLiteral("&View"));
    // These three toggles are checkable; updateCommands sets their checks from the bars'
    // visibility, and runCommand flips the visibility itself.
    for (int id : {int(ID_VIEW_TOOLBAR), int(ID_VIEW_STATUS_BAR), int(ID_VIEW_SAY_BAR)})
        addCommand(view, id, id == ID_VIEW_TOOLBAR      ? QStringLiteral("&Toolbar")
                             : id == ID_VIEW_STATUS_BAR ? QStringLiteral("&Status Bar")
                                                        : QStringLiteral("Sa&y Bar"))
            ->setCheckable(true);
    view->addSeparator();
    addCommand(view, ID_VIEW_REFRESH_CMD, QStringLiteral("&Refresh"));
    addCommand(view, ID_VIEW_BUFFER, QStringLiteral("&Buffer"));
    addCommand(view, ID_VIEW_IO_PORT, QStringLiteral("&I/O Port..."));
    addCommand(view, ID_VIEW_ENCODER, QStringLiteral("&Encoder..."));
    addCommand(view, ID_VIEW_DEBUG, QStringLiteral("&Debug Window"));

    m_windowMenu = bar->addMenu(QStringLiteral("&Window"));

    // The Administrator popup stands before Window while an administrator is logged on.
    m_adminMenu = new QMenu(QStringLiteral("&Administrator"), this);
    // The Administrator popup is built now but joins the menu bar only in logon.
    addCommand(m_adminMenu, ID_ADMIN_ACCESS, QStringLiteral("User Access..."));
    addCommand(m_adminMenu, ID_ADMIN_PASSWORD, QStringLiteral("Set Password"));
    addCommand(m_adminMenu, ID_ADMIN_WORKING_DIR, QStringLiteral("Set Working Directory"));
    addCommand(m_adminMenu, ID_ADMIN_LOGOFF, QStringLiteral("Admin Logoff"));

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    addCommand(help, ID_HELP_FILE, QStringLiteral("&Help File"))->setProperty(model::kTextIdProperty, kHelpFileMenuText);
    addCommand(help, ID_HELP_ABOUT, QStringLiteral("&About Kavelmark..."));

    // Each popup refreshes the commands just before it opens. m_adminMenu is parented to the
    // window, not to the bar, so it is not among them.
    for (QMenu *menu : bar->findChildren<QMenu *>())
        connect(menu, &QMenu::aboutToShow, this, [this] { updateCommands(); });
}

void CMainFrame::createToolBar()
{
    m_toolBar = new CKavelBar(this);
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    // Style pictures serve the buttons that every platform style provides.
    const auto icon = [this](QStyle::StandardPixmap pixmap) { return style()->standardIcon(pixmap); };
    // A desktop icon theme's picture where there is one, else one drawn here.
    const auto themed = [](const char *name, ToolbarGlyph glyph) {
        return QIcon::fromTheme(QString::fromLatin1(name), DrawnToolbarIcon(glyph));
    };
    // The buttons in the order of toolbar 128.
    const std::pair<int, QIcon> buttons[] = {
        {ID_FILE_NEW, icon(QStyle::SP_FileIcon)},
        {ID_FILE_OPEN, icon(QStyle::SP_DialogOpenButton)},
        {ID_FILE_SAVE_CMD, icon(QStyle::SP_DialogSaveButton)},
        {0, {}},
        {ID_EDIT_CUT_CMD, themed("edit-cut", ToolbarGlyph::Cut)},
        {ID_EDIT_COPY_CMD, themed("edit-copy", ToolbarGlyph::Copy)},
        {ID_EDIT_PASTE_CMD, themed("edit-paste", ToolbarGlyph::Paste)},
        {0, {}},
        {ID_EDIT_UNDO_CMD, icon(QStyle::SP_ArrowBack)},
        {0, {}},
        {ID_START_MARKING, icon(QStyle::SP_MediaPlay)},
        {ID_STOP_MARKING, icon(QStyle::SP_MediaStop)},
        {0, {}},
        {ID_ZOOM_IN, themed("zoom-in", ToolbarGlyph::ZoomIn)},
        {ID_ZOOM_OUT, themed("zoom-out", ToolbarGlyph::ZoomOut)},
        {0, {}},
        {ID_ALIGN_LEFT_CMD, themed("format-justify-left", ToolbarGlyph::AlignLeft)},
        {ID_ALIGN_CENTER_CMD, themed("format-justify-center", ToolbarGlyph::AlignCenter)},
        {ID_ALIGN_RIGHT_CMD, themed("format-justify-right", ToolbarGlyph::AlignRight)},
        {0, {}},
        {ID_ADD_LOGO_CMD, themed("insert-image", ToolbarGlyph::InsertLogo)},
        {ID_ADD_TEXT_CMD, themed("insert-text", ToolbarGlyph::InsertText)},
        {ID_ROTATE_CMD, themed("object-rotate-left", ToolbarGlyph::Rotate)},
        {0, {}},
    };
    // The commands found only on the toolbar are registered here, before the loop, because the
    // loop dereferences Command(id). Every id in the table must come from createMenus or from
    // these lines.
    addCommand(nullptr, ID_ADD_TEXT_CMD, QStringLiteral("Insert text in mark"));
    addCommand(nullptr, ID_ADD_LOGO_CMD, QStringLiteral("Insert a logo into the mark"));
    addCommand(nullptr, ID_ZOOM_IN, QStringLiteral("Zoom in"));
    addCommand(nullptr, ID_ZOOM_OUT, QStringLiteral("Zoom out"));
    addCommand(nullptr, ID_ALIGN_LEFT_CMD, QStringLiteral("Align Left"));
    addCommand(nullptr, ID_ALIGN_CENTER_CMD, QStringLiteral("Align Center"));
    addCommand(nullptr, ID_ALIGN_RIGHT_CMD, QStringLiteral("Align Right"));
    addCommand(nullptr, ID_ROTATE_CMD, QStringLiteral("Rotate"));
    // Alt+X and Escape belong to actions in no menu; createShortcuts also adds them to the window
    // so their keys work wherever the focus is.
    addCommand(nullptr, ID_START_MARKING, QStringLiteral("Start Marking"), QKeySequence(Qt::ALT | Qt::Key_X));
    addCommand(nullptr, ID_STOP_MARKING, QStringLiteral("Stop Marking"), QKeySequence(Qt::Key_Escape));
    for (const auto &[id, buttonIcon] : buttons) {
        if (id == 0) {
            m_toolBar->addSeparator();
            continue;
        }
        QAction *action = Command(id);
        action->setIcon(buttonIcon);
        m_toolBar->addAction(action);
    }
    // The font list and the height field come after every button.
    m_toolBar->AddTextControls();
}

void CMainFrame::createPanes()
{
    // The tree and the buffer list must be in the splitter before AddPreview, which makes the last
    // column the preview.
    const std::unique_ptr<QSettings> profile = platform::OpenUserProfile();
    m_splitter = new CKavelSplitter(this);
    m_pTree = new JobTreeView(m_doc, m_splitter);
    m_pBufferView = new datasources::ui::CBufferView(m_splitter);
    // The buffer view is lent as the buffer chooser for the window's lifetime; the document also
    // links to it directly.
    m_bufferChooser = platform::Service<datasources::BufferChooser>::Lend(*m_pBufferView);
    m_doc.SetBufferLink(m_pBufferView);
    // Changed buffer records make the document redraw every view.
    connect(m_pBufferView, &datasources::ui::CBufferView::recordsChanged, &m_doc,
            &model::CKavelDoc::UpdateAllViews);
    m_pView = new geometry::ui::CKavelView(m_doc);
    // The tree and the buffer list keep their widths when the window is resized; the preview
    // takes the rest.
    m_splitter->AddPreview(m_pView->Pane());
    setCentralWidget(m_splitter);
    connect(m_pView, &geometry::ui::CKavelView::mouseMoved, this, &CMainFrame::ShowXYPosition);
    connect(m_pView, &geometry::ui::CKavelView::zoomChanged, this, [this] { updateCommands(); });
    // A right click in the preview opens the tree's context menu for that entry; holding Shift is
    // passed on to the menu.
    connect(m_pView, &geometry::ui::CKavelView::contextMenuRequested, this,
            [this](model::TreeItem entry, QPoint screen) {
                const bool shift = QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
                m_pTree->ShowContextMenu(entry, screen, shift);
            });
    // Dragging the head marker jogs the current machine; the position panes follow meanwhile.
    m_pView->SetHeadMover([this](int x, int y, int z, int w, bool stop) {
        return m_core->Setup().MoveHead(m_core->Current(), x, y, z, w, stop);
    });
    // Head dragging has its own 100 ms timer, apart from the status-pane one; timerEvent sends
    // both to OnJogTimer.
    connect(m_pView, &geometry::ui::CKavelView::headJogStarted, this, [this] {
        if (m_nHeadJogTimer == 0)
            m_nHeadJogTimer = startTimer(100);
    });
    // std::exchange returns the running id and leaves 0. OnJogTimer runs once more after the drag
    // ends, even when no timer was started.
    connect(m_pView, &geometry::ui::CKavelView::headJogEnded, this, [this] {
        if (m_nHeadJogTimer != 0)
            killTimer(std::exchange(m_nHeadJogTimer, 0));
        m_core->OnJogTimer();
    });

    // The tree's width is set once the window has its size (showEvent): sizes set before would
    // be scaled with the window.
    const int saved = profile->value(QStringLiteral("Init/Splitter"), 0).toInt();
    m_nTreeWidth = saved > 0 ? saved : defaultTreeWidth();
    m_bBufferShown = false;
}

void CMainFrame::ShowXYPosition(QPoint point)
{
    // The XY pane shows the preview's machine position in the document's text units, as "XY x,y".
    SetPaneText(PANE_XY, QStringLiteral("XY ") + m_doc.MachineToTextX(point.x()) + u','
                             + m_doc.MachineToTextY(point.y()));
}

// For example, an average character of 7 pixels, an indent of 20 and 16-pixel icons give 196 + 40
// + 16 = 252 pixels.
int CMainFrame::defaultTreeWidth() const
{
    // Room for an entry of some 28 characters two levels deep, with its image.
    return 28 * fontMetrics().averageCharWidth() + 2 * m_pTree->indentation() + m_pTree->iconSize().width();
}

// Only on the first show is the splitter's total width known. The tree width is fitted to it and
// laid out once; later shows, such as after a minimize, keep the operator's layout.
void CMainFrame::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_bPanesSized)
        return;
    m_bPanesSized = true;
    const int total = m_splitter->Total();
    m_nTreeWidth = FittedTreeWidth(m_nTreeWidth, total);
    m_splitter->RecalcLayout(m_nTreeWidth, total);
}

void CMainFrame::createShortcuts()
{
    // These commands have keys but no text or menu. Adding them to the window makes the keys work
    // while it has the focus.
    const std::pair<int, QKeySequence> keys[] = {
        {ID_INIT_MACHINES, QKeySequence(Qt::ALT | Qt::Key_R)},
        {ID_JOG_RIGHT, QKeySequence(Qt::ALT | Qt::Key_Right)},
        {ID_JOG_LEFT, QKeySequence(Qt::ALT | Qt::Key_Left)},
        {ID_JOG_UP, QKeySequence(Qt::ALT | Qt::Key_Up)},
        {ID_JOG_DOWN, QKeySequence(Qt::ALT | Qt::Key_Down)},
        {ID_NEXT_PANE, QKeySequence(Qt::Key_F6)},
        {ID_PREV_PANE, QKeySequence(Qt::SHIFT | Qt::Key_F6)},
    };
    for (const auto &[id, key] : keys)
        addAction(addCommand(nullptr, id, QString(), key));
    // Start and Stop sit only on the toolbar; adding them to the window keeps their keys working
    // when the toolbar is hidden.
    for (int id : {int(ID_START_MARKING), int(ID_STOP_MARKING)})
        addAction(Command(id));
    // The second keys of Undo, Cut, Copy and Paste.
    const std::pair<int, QKeySequence> alternates[] = {
        {ID_EDIT_UNDO_CMD, QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {ID_EDIT_CUT_CMD, QKeySequence(Qt::CTRL | Qt::Key_X)},
        {ID_EDIT_COPY_CMD, QKeySequence(Qt::CTRL | Qt::Key_C)},
        {ID_EDIT_PASTE_CMD, QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
    };
    // The key from createMenus stays first and the second is added: Undo answers Alt+Backspace and
    // Ctrl+Z, Paste Ctrl+V and Shift+Insert.
    for (const auto &[id, key] : alternates) {
        QAction *action = Command(id);
        action->setShortcuts({action->shortcut(), key});
    }
}

void CMainFrame::LoadFrame()
{
    // The document takes the current machine's geometry before the request to initialize the
    // machines is posted.
    if (machine::CMachineBase *current = m_core->Current())
        m_doc.SetMachineGeometry(current->m_geometry);
    m_core->Messages().Post(model::MakeMessage(model::WM_INIT_MACHINES));
    int popup = 0;
    // The menus are translated into the language already loaded.
    model::TranslateMenu(model::g_language, menuBar(), &popup);
    updateCommands();
}

void CMainFrame::OnUpdateFrameTitle()
{
    const QString config = platform::ConfigName();
    // With a configuration name the title reads "name: file", and without one just "file".
    setWindowTitle((config.isEmpty() ? QString() : config + QStringLiteral(": ")) + documentTitle(m_doc));
}

// --- commands --------------------------------------------------------------------------------

void CMainFrame::runCommand(int id)
{
    // A disabled command does nothing. An id with no action, such as a machine item already
    // removed, still goes through.
    if (QAction *action = Command(id); action && !action->isEnabled())
        return;
    switch (id) {
    case ID_FILE_NEW: newDocument(); break;
    case ID_FILE_OPEN: openDocumentDialog(); break;
    case ID_FILE_SAVE_CMD: saveDocument(false); break;
    case ID_FILE_SAVE_AS_CMD: saveDocument(true); break;
    case ID_FILE_EXIT: close(); break;
    case ID_FILE_IMPORT_FONT_CMD: geometry::ui::ImportFontCommand(this); break;
    case ID_FILE_OPEN_DATAFILE: openDataFile(); break;
    case ID_FILE_CLOSE_DATAFILE:
        // Closing the data file only takes it out of use, as in openDataFile, and the message pane
        // says so.
        datasources::CloseDataFile(QString());
        SetPaneText(PANE_MESSAGE, DataFileClosedMessage());
        break;
    // The document both carries out and enables these commands (see updateCommands).
    case ID_FILE_SAVE_AS_TEXT_CMD:
    case ID_EDIT_UNDO_CMD:
    case ID_EDIT_COPY_CMD:
    case ID_EDIT_PASTE_CMD:
    case ID_ALIGN_LEFT_CMD:
    case ID_ALIGN_CENTER_CMD:
    case ID_ALIGN_RIGHT_CMD:
        m_doc.OnCommand(id);
        break;
    // Rotate passes on whether Shift is held when it runs.
    case ID_ROTATE_CMD: m_doc.OnRotate(QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier)); break;
    case ID_VIEW_REFRESH_CMD:
        // Refresh also resets the preview's zoom.
        m_doc.OnCommand(id);
        m_pView->ZoomReset();
        break;
    // These work on the tree's selected entry, and the tree also decides whether they are enabled.
    case ID_EDIT_EDIT_CMD:
    case ID_EDIT_CUT_CMD:
    case ID_EDIT_DELETE_CMD:
    case ID_EDIT_COUNTER_CMD:
    case ID_ADD_TEXT_CMD:
    case ID_ADD_LOGO_CMD:
        m_pTree->RunCommand(id);
        break;
    case ID_EDIT_TABLE_CMD: datasources::ui::EditTableCommand(this); break;
    case ID_EDIT_BUFFER_CMD: datasources::ui::DefineBufferCommand(this, *m_pBufferView); break;
    case ID_ZOOM_IN: m_pView->ZoomIn(); break;
    case ID_ZOOM_OUT: m_pView->ZoomOut(); break;
    case ID_SETUP_MACHINE: EditMachines(); break;
    case ID_SETUP_PREDEFINED: EditPredefinedIO(); break;
    case ID_SETUP_SPEED: EditSpeed(); break;
    case ID_SETUP_FIELD: EditField(); break;
    case ID_SETUP_AUX_PORT: EditAuxPort(); break;
    case ID_SETUP_TCP: EditTcp(); break;
    case ID_SETUP_LOGON: logon(); break;
    case ID_ADMIN_ACCESS: model::ui::EditAccess(*m_security, this); break;
    case ID_ADMIN_PASSWORD: model::ui::ChangePassword(*m_security, this); break;
    case ID_ADMIN_WORKING_DIR: setWorkingDirectory(); break;
    case ID_ADMIN_LOGOFF: logoff(); break;
    case ID_VIEW_IO_PORT:
    case ID_VIEW_ENCODER:
        showDiagnostic(id);
        break;
    case ID_SETUP_INITIALIZE: m_core->OnInitialize(); break;
    case ID_SETUP_HOME: m_core->OnHomeAll(); break;
    case ID_VIEW_TOOLBAR: m_toolBar->setVisible(!m_toolBar->isVisible()); break;
    case ID_VIEW_STATUS_BAR: m_status->setVisible(!m_status->isVisible()); break;
    case ID_VIEW_SAY_BAR: m_sayBar->setVisible(!m_sayBar->isVisible()); break;
    case ID_VIEW_BUFFER:
        if (m_bBufferShown)
            HideBufferPane();
        else
            ShowBufferPane();
        break;
    case ID_VIEW_DEBUG: openDebugWindow(); break;
    case ID_NEXT_PANE:
    case ID_PREV_PANE: {
        // F6 moves the focus among tree, buffer list and preview, and Shift+F6 moves it backwards.
        QWidget *const panes[] = {m_pTree, m_pBufferView, m_pView};
        MovePaneFocus(panes, id == ID_PREV_PANE);
        break;
    }
    case ID_HELP_ABOUT: CAboutDlg(m_core->Current(), this).exec(); break;
    case ID_HELP_FILE: openHelpFile(); break;
    case ID_START_MARKING: m_core->OnStartMarking(); break;
    case ID_STOP_MARKING: m_core->OnStopMarking(); break;
    case ID_INIT_MACHINES: m_core->OnInitMachines(); break;
    case ID_JOG_RIGHT:
    case ID_JOG_LEFT:
    case ID_JOG_UP:
    case ID_JOG_DOWN:
        m_core->OnKeyboardJog(id);
        break;
    default:
        // Ids in the machine range select a machine; any other unknown id is ignored.
        if (id >= ID_MACHINE_FIRST && id <= ID_MACHINE_LAST)
            m_core->OnSelectMachine(id);
        break;
    }
    // Every command is followed by a refresh, so its effects show in the enabled and checked
    // states at once.
    updateCommands();
}

void CMainFrame::updateCommands()
{
    // The toolbar's font list and height field take their access from ids 500 and 501.
    m_toolBar->SetAccess(model::IsAccessAllowed(kFontListId), model::IsAccessAllowed(kHeightFieldId));
    for (const auto &[id, action] : m_commands) {
        switch (id) {
        case ID_FILE_SAVE_AS_TEXT_CMD:
        case ID_EDIT_UNDO_CMD:
        case ID_EDIT_COPY_CMD:
        case ID_EDIT_PASTE_CMD:
        case ID_VIEW_REFRESH_CMD:
        case ID_EDIT_TABLE_CMD:
        case ID_EDIT_BUFFER_CMD:
        case ID_ALIGN_LEFT_CMD:
        case ID_ALIGN_CENTER_CMD:
        case ID_ALIGN_RIGHT_CMD:
        case ID_ROTATE_CMD:
            action->setEnabled(m_doc.IsCommandEnabled(id));
            break;
        // Zoom needs both the user's right and room in the preview to zoom further.
        case ID_ZOOM_IN: action->setEnabled(model::IsAccessAllowed(id) && m_pView->CanZoomIn()); break;
        case ID_ZOOM_OUT: action->setEnabled(model::IsAccessAllowed(id) && m_pView->CanZoomOut()); break;
        // Logon is disabled while an administrator is logged on.
        case ID_SETUP_LOGON: action->setEnabled(!m_security->IsAdministrator()); break;
        case ID_EDIT_EDIT_CMD:
        case ID_EDIT_CUT_CMD:
        case ID_EDIT_DELETE_CMD:
        case ID_EDIT_COUNTER_CMD:
        case ID_ADD_TEXT_CMD:
        case ID_ADD_LOGO_CMD:
            action->setEnabled(m_pTree->IsCommandEnabled(id));
            break;
        case ID_VIEW_TOOLBAR: action->setChecked(m_toolBar->isVisible()); break;
        case ID_VIEW_STATUS_BAR: action->setChecked(m_status->isVisible()); break;
        case ID_VIEW_SAY_BAR: action->setChecked(m_sayBar->isVisible()); break;
        default:
            // Language items are always enabled; every other command, machine items and key-only
            // commands among them, follows the access rights for its id.
            if (id < ID_LANGUAGE_FIRST || id > ID_LANGUAGE_LAST)
                action->setEnabled(model::IsAccessAllowed(id));
            break;
        }
    }
}

void CMainFrame::newDocument()
{
    // SaveModified returning false, when the operator cancels or a save fails, leaves the document
    // as it is.
    if (!m_doc.SaveModified())
        return;
    m_doc.OnNewDocument();
    OnUpdateFrameTitle();
}

void CMainFrame::openDocumentDialog()
{
    // The dialog opens in the current document's folder.
    const QString path = QFileDialog::getOpenFileName(this, QString(), QFileInfo(m_doc.PathName()).path(),
                                                      kDocumentFilter);
    if (!path.isEmpty())
        OpenDocument(path);
}

void CMainFrame::openDataFile()
{
    // Without the data-file lock: a job thread may hold it while it waits for this thread to
    // ask for a file. Closing only takes the file out of use; a job reading it finishes first.
    datasources::CloseDataFile(QString());
    platform::UserMessages messages;
    // The messages from opening are collected and shown together once the open is done.
    datasources::OpenDataFile(QString(), messages);
    platform::ShowMessages(messages);
    // The message pane names the data file only when one was chosen.
    if (const QString path = datasources::ChosenDataFilePath(); !path.isEmpty())
        SetPaneText(PANE_MESSAGE, platform::Format(u"Data file %s", path));
}

bool CMainFrame::OpenDocument(const QString &path)
{
    if (!m_doc.SaveModified())
        return false;
    const bool opened = m_doc.OnOpenDocument(path);
    // Only a successful open enters the recent list; the title is refreshed either way.
    if (opened)
        addRecentFile(path);
    OnUpdateFrameTitle();
    return opened;
}

bool CMainFrame::saveDocument(bool askName)
{
    QString path = m_doc.PathName();
    // Save on a document with no path acts as Save As, and suggests Kavelmark.kvl.
    if (askName || path.isEmpty()) {
        path = QFileDialog::getSaveFileName(this, QString(), path.isEmpty() ? QStringLiteral("Kavelmark.kvl") : path,
                                            kDocumentFilter);
        if (path.isEmpty())
            return false;
        // .kvl is added only when there is no suffix: "job" becomes "job.kvl", and "job.txt" stays
        // as it is.
        if (QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".kvl");
    }
    const bool saved = m_doc.OnSaveDocument(path);
    if (saved)
        addRecentFile(path);
    OnUpdateFrameTitle();
    return saved;
}

void CMainFrame::addRecentFile(const QString &path)
{
    const std::unique_ptr<QSettings> profile = platform::OpenUserProfile();
    QStringList files;
    // The list is read, the path moved to the front and written back, four entries at most. For
    // example, with A,B,C,D, opening C gives C,A,B,D, and a new E gives E,A,B,C, dropping D.
    // value() past the end writes an empty entry.
    for (int i = 1; i <= kRecentFiles; ++i)
        files << profile->value(QStringLiteral("Recent File List/File%1").arg(i)).toString();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    files.removeAll(absolute);
    files.prepend(absolute);
    for (int i = 1; i <= kRecentFiles; ++i)
        profile->setValue(QStringLiteral("Recent File List/File%1").arg(i), files.value(i - 1));
    updateRecentFiles();
}

void CMainFrame::updateRecentFiles()
{
    const std::unique_ptr<QSettings> profile = platform::OpenUserProfile();
    bool any = false;
    for (int i = 0; i < kRecentFiles; ++i) {
        const QString file = profile->value(QStringLiteral("Recent File List/File%1").arg(i + 1)).toString();
        QAction *action = m_recentFiles[std::size_t(i)];
        // Each item shows its position as a mnemonic and the bare file name. An empty slot is
        // hidden, and the separator too when every slot is empty.
        action->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(file).fileName()));
        action->setData(file);
        action->setVisible(!file.isEmpty());
        any = any || !file.isEmpty();
    }
    m_recentSeparator->setVisible(any);
}

void CMainFrame::chooseLanguage(QAction *action)
{
    platform::UserMessages messages;
    const QString name = action->text();
    // Only a language that loads is stored as the setting and passed to the toolkit's translation;
    // the menus are translated again in either case.
    if (model::g_language.Load(name, messages)) {
        platform::SetLanguageName(name);
        UseToolkitTranslation(name);
    }
    platform::ShowMessages(messages);
    int popup = 0;
    model::TranslateMenu(model::g_language, menuBar(), &popup);
}

void CMainFrame::openDebugWindow()
{
    // There is at most one debug window; a second request brings it to the front.
    if (m_debugWnd) {
        m_debugWnd->raise();
        m_debugWnd->activateWindow();
        return;
    }
    m_debugWnd = new model::CDebugWnd(this);
    m_debugWnd->SetMachineAvailable(true);
    connect(m_debugWnd, &model::CDebugWnd::testInterruptRequested, this, &CMainFrame::TestMachineInterrupt);
    m_debugWnd->show();
    model::DebugLog(u"Started");
}

void CMainFrame::TestMachineInterrupt()
{
    if (machine::CMachineBase *current = m_core->Current())
        current->TestInterrupt();
}

void CMainFrame::openHelpFile()
{
    // The guide is Kavelmark.pdf in the working directory. When it is missing, the warning names
    // the path where it was looked for.
    const QString path = model::MakeWorkingPath({}, QStringLiteral("Kavelmark"), QStringLiteral("pdf"));
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        platform::ShowMessage(platform::Format(model::g_language.GetString(kTextHelpNotInstalled),
                                               platform::WorkingDirectory() + QStringLiteral("/Kavelmark.pdf")),
                              platform::MessageButtons::Ok, platform::MessageIcon::Warning);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        platform::ShowMessage(model::g_language.GetString(279), platform::MessageButtons::Ok,
                              platform::MessageIcon::Error);
}

machine::CMachineBase *CMainFrame::currentMachine()
{
    // Every caller that needs a machine returns on nullptr, after the error shown here.
    machine::CMachineBase *current = m_core->Current();
    if (!current)
        platform::ShowMessage(QStringLiteral("Invalid argument: no machine is selected."),
                              platform::MessageButtons::Ok, platform::MessageIcon::Error);
    return current;
}

void CMainFrame::EditMachines()
{
    machine::CSetup &setup = m_core->Setup();
    // nullopt means the dialog was cancelled.
    const std::optional<QString> list =
        machine::EditMachineList(this, machine::FillMachineList(setup, machine::DeviceDirectory()));
    if (!list)
        return;
    QString message;
    // A failed write is reported, but the machines are reloaded all the same.
    if (!setup.WriteMachineList(*list, &message))
        platform::ShowMessage(message, platform::MessageButtons::Ok, platform::MessageIcon::Warning);
    m_core->ReloadMachines();
}

void CMainFrame::EditPredefinedIO()
{
    machine::CMachineBase *current = currentMachine();
    if (!current)
        return;
    const std::optional<machine::PredefinedIo> values =
        machine::EditPredefinedIo(this, machine::PredefinedIoOf(*current));
    if (!values)
        return;
    // The values go into the machine first and are then written out; the machines reload even when
    // the write fails.
    machine::StorePredefinedIo(*current, *values);
    QString message;
    if (!m_core->Setup().WritePredefinedIO(*current, &message))
        platform::ShowMessage(message, platform::MessageButtons::Ok, platform::MessageIcon::Warning);
    m_core->ReloadMachines();
}

void CMainFrame::EditField()
{
    machine::CSetup &setup = m_core->Setup();
    machine::CMachineBase *current = currentMachine();
    if (!current)
        return;
    machine::CFieldDlg dialog(setup.FieldValuesOf(*current), setup.FillConfigCombos(*current), setup.IniPath(), this);
    QString message;
    if (dialog.exec() == QDialog::Accepted && !setup.ApplyField(dialog.Values(), *current, &message))
        platform::ShowMessage(message, platform::MessageButtons::Ok, platform::MessageIcon::Warning);
    // Geometry and zoom are refreshed whether the dialog was accepted or not.
    m_doc.SetMachineGeometry(current->m_geometry);
    m_pView->ZoomReset();
}

void CMainFrame::EditSpeed()
{
    machine::CMachineBase *current = currentMachine();
    if (!current)
        return;
    machine::StylusLevels levels;
    levels.speed = current->m_nSpeedSelect;
    levels.depth = current->m_nDepthSelect;
    const std::optional<machine::StylusLevels> chosen = machine::EditStylusLevels(this, levels);
    if (!chosen)
        return;
    QString message;
    if (!m_core->Setup().ApplyStylusLevels(*chosen, *current, &message))
        platform::ShowMessage(message, platform::MessageButtons::Ok, platform::MessageIcon::Warning);
}

void CMainFrame::EditAuxPort()
{
    machine::CMachineBase *current = currentMachine();
    if (!current)
        return;
    machine::CSetup &setup = m_core->Setup();
    // The Aux Port and TCP/IP dialogs start from the setup's stored port settings, not from the
    // machine.
    datasources::ui::CAuxPortDlg dialog(machine::AuxPortSettingsOf(setup.m_aux), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QString message;
    if (!setup.ApplyAuxPort(dialog.Settings(), *current, &message))
        platform::ShowMessage(message, platform::MessageButtons::Ok, platform::MessageIcon::Warning);
}

void CMainFrame::EditTcp()
{
    machine::CMachineBase *current = currentMachine();
    if (!current)
        return;
    machine::CSetup &setup = m_core->Setup();
    datasources::ui::CTcpDlg dialog(machine::TcpPortSettingsOf(setup.m_tcp), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QString message;
    if (!setup.ApplyTcp(dialog.Settings(), *current, &message))
        platform::ShowMessage(message, platform::MessageButtons::Ok, platform::MessageIcon::Warning);
}

void CMainFrame::logon()
{
    if (!model::ui::Logon(*m_security, this))
        return;
    // The Administrator popup goes in just before Window; logoff takes it out again.
    menuBar()->insertMenu(m_windowMenu->menuAction(), m_adminMenu);
}

void CMainFrame::logoff()
{
    m_security->Logoff();
    menuBar()->removeAction(m_adminMenu->menuAction());
}

void CMainFrame::setWorkingDirectory()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Select the Feedback Directory"),
                                                             platform::WorkingDirectory());
    if (folder.isEmpty())
        return;
    // The folder counts from the next start on (with the table folder, the configuration and
    // the language); it is taken now only when the store has it.
    const QString previous = platform::WorkingDirectory();
    // The new folder is set first so that SaveWorkingDirectory stores it, and the previous one is
    // put back if storing fails.
    platform::SetWorkingDirectory(folder);
    QString reason;
    if (!platform::SaveWorkingDirectory(platform::SettingsStore(m_storePath), &reason)) {
        platform::SetWorkingDirectory(previous);
        platform::ShowMessage(reason, platform::MessageButtons::Ok, platform::MessageIcon::Warning);
    }
}

void CMainFrame::showDiagnostic(int id)
{
    machine::CMachineBase *current = currentMachine();
    if (!current)
        return;
    if (id == ID_VIEW_ENCODER) {
        machine::CDiagEnc(*current, this).exec();
        return;
    }
    machine::CDiag dialog(*current, this);
    // m_pDiag points to the dialog on the stack only while exec runs, so ShowDiagnosticIo can
    // reach it; it goes back to nullptr before the dialog is destroyed. The encoder dialog gets no
    // such updates.
    m_pDiag = &dialog;
    dialog.exec();
    m_pDiag = nullptr;
}

// --- panes -----------------------------------------------------------------------------------

void CMainFrame::ShowBufferPane()
{
    const int total = m_splitter->Total();
    // The tree's width is taken before the buffer list replaces it, so that HideBufferPane can
    // give it back. If FillList fails, the layout is left as it was.
    m_nTreeWidth = m_splitter->sizes()[0];
    if (!m_pBufferView->FillList())
        return;
    m_pBufferView->setVisible(true);
    // The list gets its hinted width plus 6. With a hint of 180 and a total of 1000, the columns
    // become {0, 186, 814}.
    m_splitter->SetBufferWidth(m_pBufferView->sizeHint().width() + 6);
    m_splitter->RecalcLayout(m_nTreeWidth, total);
    m_bBufferShown = true;
}

void CMainFrame::HideBufferPane()
{
    const int total = m_splitter->Total();
    // The tree gets back the width it had when the list was shown.
    m_pBufferView->setVisible(false);
    m_splitter->SetBufferWidth(0);
    m_splitter->RecalcLayout(m_nTreeWidth, total);
    m_bBufferShown = false;
}

// --- FrameView -------------------------------------------------------------------------------

void CMainFrame::ClearMachineMenu()
{
    // actions() returns a copy, so removing and deleting items inside the loop is allowed. Each
    // item's id leaves m_commands too, so Command no longer finds it.
    for (QAction *action : m_windowMenu->actions()) {
        m_commands.erase(action->property(platform::kIdProperty).toInt());
        m_windowMenu->removeAction(action);
        delete action;
    }
}

void CMainFrame::AddMachineMenu(machine::CMachineBase &machine)
{
    // Ids count up from the number of items already in the Window menu: the first machine gets
    // ID_MACHINE_FIRST. Machines beyond ID_MACHINE_LAST get no item.
    const int id = ID_MACHINE_FIRST + int(m_windowMenu->actions().size());
    if (id > ID_MACHINE_LAST)
        return;
    QAction *action = addCommand(m_windowMenu, id, machine.m_strSection);
    action->setCheckable(true);
}

void CMainFrame::SetPaneText(int pane, const QString &text)
{
    if (pane == PANE_MESSAGE) {
        // The message pane shows whatever m_messagePane decides to show between the posted message
        // and a command prompt, not the raw text.
        m_messagePane.SetMessage(text);
        m_status->SetPaneText(pane, m_messagePane.Shown());
        return;
    }
    m_status->SetPaneText(pane, text);
}

bool CMainFrame::event(QEvent *event)
{
    // A menu command's prompt goes to the message pane, not over the whole status bar.
    if (event->type() == QEvent::StatusTip) {
        // The prompt goes through the same m_messagePane as SetPaneText's messages.
        m_messagePane.SetPrompt(static_cast<QStatusTipEvent *>(event)->tip());
        m_status->SetPaneText(PANE_MESSAGE, m_messagePane.Shown());
        return true;
    }
    return QMainWindow::event(event);
}

void CMainFrame::SetFaultColour(FaultColour colour)
{
    m_status->SetFaultColour(colour);
}

void CMainFrame::CheckMachineMenu(int id, bool checked)
{
    if (QAction *action = Command(id))
        action->setChecked(checked);
}

void CMainFrame::ShowSay(const QString &text)
{
    // A say text shows the say bar even if the operator had hidden it.
    if (!m_sayBar->isVisible())
        m_sayBar->show();
    m_sayBar->SetText(text);
}

void CMainFrame::RepaintPreview()
{
    m_pView->Invalidate();
}

void CMainFrame::MoveHeadMarker(int x, int y, int z, int w)
{
    m_pView->MoveHeadMarker(x, y, z, w);
}

void CMainFrame::ZoomReset()
{
    m_pView->ZoomReset();
}

int CMainFrame::RunAlert(const QString &caption, const QString &text)
{
    // Open alerts form a stack of QPointers. EndAlert ends the newest one that still exists, and
    // each alert is removed from the stack once its exec returns.
    QPointer<platform::CMessage> alert = new platform::CMessage(caption, text, this);
    m_alerts.push_back(alert);
    alert->exec();
    const int answer = alert->Answer();
    std::erase(m_alerts, alert);
    delete alert;
    return answer;
}

void CMainFrame::ShowDiagnosticIo(std::uint32_t outputs, std::uint32_t inputs)
{
    // I/O updates reach only an I/O Port dialog that is open; otherwise they are dropped.
    if (m_pDiag)
        m_pDiag->OnIoUpdate(outputs, inputs);
}

void CMainFrame::EndAlert(int answer)
{
    // Entries whose dialog is already gone are dropped from the top first. With no alert open,
    // nothing happens.
    while (!m_alerts.empty() && !m_alerts.back())
        m_alerts.pop_back();
    if (!m_alerts.empty())
        m_alerts.back()->done(answer);
}

// --- closing ---------------------------------------------------------------------------------

void CMainFrame::saveLayout()
{
    const std::unique_ptr<QSettings> profile = platform::OpenUserProfile();
    const QList<int> sizes = m_splitter->sizes();
    // While the buffer list stands in the tree's place, the tree's width is the one it gets back.
    profile->setValue(QStringLiteral("Init/Splitter"), m_bBufferShown || !m_bPanesSized ? m_nTreeWidth : sizes[0]);
    // Init/Splitter2 stores the buffer column's width (0 while it is hidden).
    profile->setValue(QStringLiteral("Init/Splitter2"), sizes[1]);
    profile->setValue(QStringLiteral("Init/DebugWnd"), m_debugWnd ? 1 : 0);
    profile->setValue(QStringLiteral("Init/SayHeight"), m_sayBar->TextSize());
}

void CMainFrame::closeEvent(QCloseEvent *event)
{
    // m_closing makes a second close skip the save question. If the operator cancels that
    // question, the window stays open.
    if (!m_closing && !m_doc.SaveModified()) {
        event->ignore();
        return;
    }
    m_closing = true;
    saveLayout();
    // The status jog timer stops before the machines close.
    if (m_status->m_nTimer != 0) {
        killTimer(m_status->m_nTimer);
        m_status->m_nTimer = 0;
    }
    m_core->CloseMachines();
    if (m_debugWnd)
        m_debugWnd->close();
    event->accept();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only a drag whose first URL is a local file is accepted.
    if (!urls.isEmpty() && urls.first().isLocalFile())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    event->acceptProposedAction();
    // Opened once the drop has ended, so that a question about saving shows normally.
    const QString path = urls.first().toLocalFile();
    // Opening waits until the drop has ended. Only the first file is opened.
    QTimer::singleShot(0, this, [this, path] { OpenDocument(path); });
}

void CMainFrame::timerEvent(QTimerEvent *event)
{
    // Both jog timers drive the same core step; any other timer goes to the base class.
    if (event->timerId() == m_status->m_nTimer || event->timerId() == m_nHeadJogTimer)
        m_core->OnJogTimer();
    else
        QMainWindow::timerEvent(event);
}

} // namespace shell
