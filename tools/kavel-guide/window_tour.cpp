/*
 * Drives the program's real main window through a scripted sequence, handing each window it can
 * show to a visitor, for example to take a picture. RunWindowTour first builds a throwaway working
 * folder holding the fonts, the language table, a generated logo and a machine configuration. It
 * points settings and file URLs into that folder, installs the dialog and graphic-node services,
 * builds the document and frame, waits for the machines to load, and runs Tour. Tour's steps share
 * one job tree and build on each other: the node dialogs need the nodes added earlier, and the
 * second logon needs the password set by the first. SavedGlobals puts the working directory,
 * settings path, language and URL handler back on every return.
 */
#include "tools/kavel-guide/window_tour.h"

#include "datasources/buffer_file.h"
#include "datasources/current_buffer.h"
#include "geometry/graphic_node.h"
#include "geometry/shape_file_writer.h"
#include "machine/ui/count_dialog.h"
#include "machine/ui/progress_window.h"
#include "machine/ui/prompt_sheet_dialog.h"
#include "model/kavel_doc.h"
#include "model/language.h"
#include "model/node_kinds.h"
#include "model/node_types.h"
#include "model/program_messages.h"
#include "model/prompt_sheet.h"
#include "model/ui/debug_wnd.h"
#include "model/ui/language_ui.h"
#include "model/ui/security_dialogs.h"
#include "model/ui/variable_prompt_dialog.h"
#include "platform/process_settings.h"
#include "platform/service.h"
#include "platform/ui/control_id.h"
#include "platform/ui/qt_user_dialogs.h"
#include "platform/user_dialogs.h"
#include "shell/toolkit_translation.h"
#include "shell/ui/job_tree_view.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/splash_wnd.h"
#include "shell/ui/ui_services.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace guide {

namespace {

using namespace std::chrono_literals;

// The tour's machine: one without a controller (a name that is no USB or LPT unit), on a field
// of 4 x 4 units and 2000 steps across, Y pointing down.
constexpr char kConfiguration[] =
    "[Machines]\r\nDefault=Line1\r\n\r\n"
    "[Line1]\r\nName=Line1\r\nConfigXY=Field100\r\nConfigStylus=Pin\r\nSpeedSelect=2\r\nDepthSelect=2\r\n\r\n"
    "[Configurations]\r\nConfigurationsXY=Field100\r\nConfigurationsStylus=Pin\r\n\r\n"
    "[Field100]\r\nFieldX=4.0\r\nStepX=2000\r\nFieldY=-4.0\r\nStepY=2000\r\nHpglScale=0.20000\r\n"
    "Mark=300,400,500,650,800\r\nAccel=8000,9000,10000,12000,14000\r\nFinal=1500,1750,2000,2500,3000\r\n"
    "Start=400,450,500,550,600\r\n\r\n"
    "[Pin]\r\nOnDelay=10,10,10,12,15\r\nOffDelay=20,20,20,25,30\r\nMarkScaler=60,80,100,120,140\r\n"
    "Dwell=100,125,150,175,200\r\nOnPeriod=0,0,0,0,0\r\nOffPeriod=50000,50000,50000,50000,50000\r\n";

// The sample job of the main window: a say text, a wait for the part, the maker's logo, the
// part's name and serial number as text marks, the serial number as a Data Matrix code, a
// path point and the Complete output; the serial number is a variable.
const std::pair<int, const char16_t *> kSampleJob[] = {
    {model::NODE_ROOT, u"Root,S,,0,0.00"},
    {model::NODE_SAY, u"Load the part"},
    {model::NODE_INPUT, u"0x102"},
    {model::NODE_MARK_LOGO, u"Bracket,1.2,1.0,1.200,3.600,0.0,0.0,0.0,0.0"},
    {model::NODE_MARK_TEXT, u"Simplex,BRACKET 7,0.35,1.0,0.400,0.500,0.0,0.0,0.0,0.0,L,F,,0.0"},
    {model::NODE_MARK_TEXT, u"Simplex,@serial,0.25,1.0,0.400,1.100,0.0,0.0,0.0,0.0,L,F,,0.0"},
    {model::NODE_MARK_2D, u"AUTO,BEST,@serial,0.06,0.000,2.800,2.000,0.0,0.0,0.0,F,"},
    {model::NODE_PATH_THRU, u"0.400,3.400,0,0"},
    {model::NODE_OUTPUT, u"+0x002,F"},
    {model::NODE_END, u""},
    {model::NODE_VAR_ROOT, u"Variable"},
    {model::NODE_VAR, u"serial,A10042,,"},
    {model::NODE_END, u""},
};

// The picture names of the node kinds' dialogs.
const std::map<int, const char *> kNodeDialogNames = {
    {model::NODE_ROOT, "node_root"},           {model::NODE_MARK_TEXT, "node_mark_text"},
    {model::NODE_MARK_LOGO, "node_mark_logo"}, {model::NODE_PATH_THRU, "node_path_thru"},
    {model::NODE_IF, "node_if"},               {model::NODE_OUTPUT, "node_output"},
    {model::NODE_INPUT, "node_wait_input"},    {model::NODE_DELAY, "node_delay"},
    {model::NODE_MATRIX, "node_matrix"},       {model::NODE_GET_VAR, "node_get_variable"},
    {model::NODE_PUT_VAR, "node_put_variable"}, {model::NODE_TABLE, "node_table"},
    {model::NODE_BUFFER, "node_buffer"},       {model::NODE_DATAFILE, "node_data_file"},
    {model::NODE_BACKGROUND, "node_background"}, {model::NODE_GOTO, "node_goto"},
    {model::NODE_LABEL, "node_label"},         {model::NODE_CALL, "node_call"},
    {model::NODE_SAY, "node_say"},             {model::NODE_MARK_2D, "node_mark_2d"},
    {model::NODE_VAR, "node_variable"},
};

// The menu commands whose dialogs the guide shows, with their pictures' names.
const std::pair<int, const char *> kNamedCommands[] = {
    {shell::ID_SETUP_MACHINE, "setup_machine"},     {shell::ID_SETUP_PREDEFINED, "setup_predefined"},
    {shell::ID_SETUP_SPEED, "setup_speed"},         {shell::ID_SETUP_FIELD, "setup_field"},
    {shell::ID_SETUP_AUX_PORT, "setup_aux_port"},   {shell::ID_SETUP_TCP, "setup_tcp"},
    {shell::ID_VIEW_IO_PORT, "view_io_port"},       {shell::ID_VIEW_ENCODER, "view_encoder"},
    {shell::ID_HELP_ABOUT, "about"},                {shell::ID_EDIT_COUNTER_CMD, "edit_counter"},
    {shell::ID_FILE_OPEN_DATAFILE, "open_datafile"},
};

// Commands the tour does not run: they end the program, leave it, or are run on their own.
const std::set<int> kCommandsNotRun = {
    shell::ID_FILE_EXIT,       shell::ID_SETUP_LOGON,     shell::ID_ADMIN_ACCESS, shell::ID_ADMIN_PASSWORD,
    shell::ID_ADMIN_LOGOFF,    shell::ID_ADMIN_WORKING_DIR, shell::ID_VIEW_DEBUG,  shell::ID_EDIT_TABLE_CMD,
    shell::ID_EDIT_BUFFER_CMD, shell::ID_VIEW_BUFFER,
};

// At most this many windows open one after another from one command.
constexpr int kMaxWindowsPerStop = 8;

// The process globals the tour changes, put back when it ends.
class SavedGlobals {
public:
    // Captures the working directory and a snapshot of the loaded language table before the tour
    // changes them.
    SavedGlobals() : m_workingDirectory(platform::WorkingDirectory()), m_language(model::g_language.Snapshot()) {}
    ~SavedGlobals()
    {
        // The settings path goes back to the standard per-user configuration location, not to the
        // value in force before the tour, because that value is never saved.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        model::g_language.Restore(std::move(m_language));
        platform::SetWorkingDirectory(m_workingDirectory);
    }
    SavedGlobals(const SavedGlobals &) = delete;
    SavedGlobals &operator=(const SavedGlobals &) = delete;

private:
    QString m_workingDirectory;
    model::CLanguage::Table m_language;
};

// Takes the addresses the program hands to the desktop (the help document), so that no viewer
// starts during the tour.
class UrlSink : public QObject {
    Q_OBJECT
public slots:
    // Ignores the URL, so nothing opens. It must be a slot because the URL handler is invoked by
    // the method name "open".
    void open(const QUrl &) {}
};

// Lets the event loop run until `done` holds or `limit` has passed.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds limit = 10s)
{
    QElapsedTimer clock;
    clock.start();
    // Each round processes events for up to 20 ms and then sleeps 5 ms, so the limit is checked
    // roughly every 25 ms. A condition that never holds turns the call into a plain wait that
    // returns false.
    while (!done()) {
        if (clock.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// The logo of the sample job: a bracket, an L with a hole in its foot, in plotter units as the
// converter writes a drawing (2500 units high: 0.5 field units at a logo height of 1.0).
QString writeBracketLogo(const QString &path)
{
    // The L's outline starts with a jump to the origin: an upright 500 wide and 2500 high, and a
    // foot 2500 long and 500 high, closed back at the origin.
    std::vector<geometry::StrokeElement> bracket{{geometry::STROKE_JUMP, 0, 0, 0}};
    for (const auto &[x, y] :
         std::initializer_list<std::pair<int, int>>{{0, 2500}, {500, 2500}, {500, 500}, {2500, 500}, {2500, 0}, {0, 0}})
        bracket.push_back({geometry::STROKE_LINE, 0, std::int16_t(x), std::int16_t(y)});
    constexpr int kHoleSegments = 24;
    // The hole is a 24-sided circle of radius 150 centred at (1750, 250), half the foot's height.
    // The pen jumps to angle 0, at (1900, 250), and the last segment, at 2π, returns there.
    bracket.push_back({geometry::STROKE_JUMP, 0, 1900, 250});
    for (int i = 1; i <= kHoleSegments; ++i) {
        const double angle = 2 * 3.14159265358979 * i / kHoleSegments;
        // Every coordinate stays within 0 to 2500, well inside int16's range.
        bracket.push_back({geometry::STROKE_LINE, 0, std::int16_t(std::lround(1750 + 150 * std::cos(angle))),
                           std::int16_t(std::lround(250 + 150 * std::sin(angle)))});
    }
    geometry::ShapeDesign design;
    design.entries.push_back({1, 0, 0, bracket});
    // Returns the writer's error text; RunWindowTour treats a non-empty result as failure.
    return geometry::WriteShapeFile(path, design);
}

bool copyFolder(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    // Copies only the top-level files, not subfolders. An existing target is removed first because
    // QFile::copy does not overwrite.
    for (const QString &name : QDir(from).entryList(QDir::Files)) {
        QFile::remove(to + u'/' + name);
        if (!QFile::copy(from + u'/' + name, to + u'/' + name))
            return false;
    }
    return true;
}

class Tour {
public:
    Tour(shell::CMainFrame &frame, model::CKavelDoc &doc, const QString &folder, const TourVisitor &visit)
        : m_frame(frame), m_doc(doc), m_folder(folder), m_visit(visit)
    {
    }

    void Run()
    {
        // Order matters. The later steps look up entries of the sample job built here. The
        // commands in kCommandsNotRun, apart from Exit, are run by the dedicated steps: the table
        // and buffer commands in dataCommands, logon and the administrator commands in
        // administrator, and the debug window in otherWindows. everyOtherCommand, last, skips all
        // of those.
        mainWindow();
        treeMenu();
        dataCommands();
        nodeDialogs();
        namedCommands();
        savePrompt();
        administrator();
        alerts();
        jobDialogs();
        otherWindows();
        everyOtherCommand();
    }

private:
    using Answer = std::function<bool(QWidget &)>;

    // Dereferences the document's tree view without a check, so the document must have one.
    model::CKavelTree &tree() { return *m_doc.GetTreeView(); }

    void visitWindow(const QString &name, QWidget &window)
    {
        // Pending paint and layout events run first, so the visitor sees the window in its current
        // state.
        QCoreApplication::processEvents();
        m_visit(name, window);
    }

    // Runs `open`, which opens windows modally, one after another; the first is visited as
    // `name`, the next ones as name_2, name_3 ... Each is answered by `answer` when it answers
    // it (returns true), else closed unanswered.
    void capture(const QString &name, const std::function<void()> &open, const Answer &answer = {})
    {
        // open() blocks until its windows close, so the timer fires inside the modal windows'
        // nested event loops. Each newly active modal widget is visited once, then answered or
        // dismissed so that open() can return.
        std::vector<QPointer<QWidget>> seen;
        int count = 0;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            // QPointer turns null when a visited window is deleted, so a new window at the same
            // address is not mistaken for it. Windows past the eighth are left alone.
            if (!modal || modal == &m_frame || count >= kMaxWindowsPerStop
                || std::find(seen.begin(), seen.end(), modal) != seen.end())
                return;
            seen.emplace_back(modal);
            ++count;
            // For example, with the name "logon" the windows are visited as logon, logon_2,
            // logon_3.
            visitWindow(count == 1 ? name : name + QStringLiteral("_%1").arg(count), *modal);
            // A window the answer has handled is left for the answer's own accept to close.
            if (answer && answer(*modal))
                return;
            // reject() ends a dialog's exec with a rejection; other modal widgets are simply
            // closed.
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        });
        poll.start();
        open();
        poll.stop();
    }

    void command(const QString &name, int id, const Answer &answer = {})
    {
        // Commands the frame does not provide are skipped, so no picture is taken for them.
        if (QAction *action = m_frame.Command(id))
            capture(name, [action] { action->trigger(); }, answer);
    }

    void send(model::ProgramMessageId id, std::int64_t w = 0, std::int64_t l = 0, const QString &text = {})
    {
        // Delivers the message directly and synchronously to the frame core's handler.
        m_frame.Core().OnProgramMessage(model::MakeMessage(id, w, l, text));
    }

    void mainWindow()
    {
        // Each table entry is added under a null parent item, in the table's order.
        for (const auto &[type, text] : kSampleJob)
            tree().AddNode(model::TreeItem(), type, QString::fromUtf16(text));
        m_doc.OnSaveDocument(m_folder + QStringLiteral("/Bracket.kvl"));
        m_frame.OnUpdateFrameTitle();
        m_frame.Tree()->expandAll();
        m_frame.Tree()->setCurrentIndex(tree().IndexOf(findEntry(model::NODE_MARK_TEXT)));
        send(model::WM_MACHINE_STATUS, 0, 0, QStringLiteral("Ready"));
        send(model::WM_SAY, 0, 0, QStringLiteral("Load the part"));
        m_frame.ZoomReset();
        // Lets the window settle for 100 ms before its picture is taken.
        waitFor([] { return false; }, 100ms);
        visitWindow(QStringLiteral("main_window"), m_frame);
    }

    // The first entry of `type` in the job (the Root's list and the variables).
    model::TreeItem findEntry(int type)
    {
        // Searches three top-level lists. A list whose head has the type is returned itself;
        // otherwise its direct children are scanned, but not deeper ones. A null item is returned
        // when nothing matches.
        for (const model::TreeItem top : {tree().FindTopLevelItem(model::NODE_ROOT), tree().FindTopLevelItem(model::NODE_VAR_ROOT),
                                          tree().FindTopLevelItem(model::NODE_BACKGROUND)}) {
            if (top.IsNull())
                continue;
            if (const model::CItem *node = tree().GetItemNode(top); node && node->Type() == type)
                return top;
            for (model::TreeItem item = tree().GetChildItem(top); !item.IsNull(); item = tree().GetNextSiblingItem(item))
                if (const model::CItem *node = tree().GetItemNode(item); node && node->Type() == type)
                    return item;
        }
        return {};
    }

    void treeMenu()
    {
        const model::TreeItem entry = findEntry(model::NODE_MARK_TEXT);
        const QRect row = m_frame.Tree()->visualRect(tree().IndexOf(entry));
        // The row's centre, in global coordinates, is where the context menu opens.
        const QPoint screen = m_frame.Tree()->viewport()->mapToGlobal(row.center());
        QTimer poll;
        poll.setInterval(5);
        // The timer acts while ShowContextMenu shows the popup; closing the popup lets the call
        // return.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                poll.stop();
                visitWindow(QStringLiteral("tree_menu"), *popup);
                popup->close();
            }
        });
        poll.start();
        m_frame.Tree()->ShowContextMenu(entry, screen, false);
        poll.stop();
    }

    void nodeDialogs()
    {
        const model::TreeItem root = tree().FindTopLevelItem(model::NODE_ROOT);
        // Adds one node of each kind the job lacks at the end of Root, with the kind's default
        // text or an empty one. The variable list and Background are left out here.
        for (const model::NodeKindInfo &kind : model::NodeKinds())
            if (findEntry(kind.type).IsNull() && kind.type != model::NODE_VAR_ROOT && kind.type != model::NODE_BACKGROUND)
                tree().InsertNode(root, model::TreeItem::Last(),
                                  model::CreateNode(kind.type, QString::fromUtf16(kind.defaultText ? kind.defaultText : u"")));
        // A top-level Background list with its End is added where findEntry looks for it.
        tree().AddNode(model::TreeItem(), model::NODE_BACKGROUND, QString());
        tree().AddNode(model::TreeItem(), model::NODE_END, QString());
        m_frame.Tree()->expandAll();
        for (const auto &[type, name] : kNodeDialogNames) {
            const model::TreeItem entry = findEntry(type);
            if (entry.IsNull())
                continue;
            m_frame.Tree()->setCurrentIndex(tree().IndexOf(entry));
            // Edit opens the dialog of the tree's current entry, so the current index is set
            // first.
            command(QString::fromLatin1(name), shell::ID_EDIT_EDIT_CMD);
        }
        // The text mark is made current again for the steps that follow.
        m_frame.Tree()->setCurrentIndex(tree().IndexOf(findEntry(model::NODE_MARK_TEXT)));
    }

    void namedCommands()
    {
        for (const auto &[id, name] : kNamedCommands)
            command(QString::fromLatin1(name), id);
    }

    // Leaving a changed job asks whether to save it; the question is left unanswered, so the
    // job stays.
    void savePrompt()
    {
        // The flag is forced so that New asks to save. It is cleared once the question is closed,
        // so later commands do not ask.
        m_doc.SetModifiedFlag(true);
        command(QStringLiteral("save_prompt"), shell::ID_FILE_NEW);
        m_doc.SetModifiedFlag(false);
    }

    // A file dialog answered with a file of the tour's folder.
    Answer chooseFile(const QString &name)
    {
        // The path is captured by value, so the answer outlives this call. Any window that is not
        // a file dialog returns false, and capture closes it.
        return [path = m_folder + u'/' + name](QWidget &window) {
            auto *dialog = qobject_cast<QFileDialog *>(&window);
            if (!dialog)
                return false;
            // Typed as the operator would, and taken once the dialog has settled.
            dialog->selectFile(path);
            // When the dialog has a line edit named fileNameEdit, the path is typed into it as
            // well.
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(path);
            // Accepting through the event queue lets the dialog finish with the selection first.
            // The timer may see the dialog again meanwhile, but it is already marked as seen.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            return true;
        };
    }

    // Edit Table and Edit Buffer ask for a file first; the tour names one, so that their
    // dialogs open.
    void dataCommands()
    {
        // The table file lives under table/, the folder RunWindowTour creates.
        command(QStringLiteral("edit_table"), shell::ID_EDIT_TABLE_CMD, chooseFile(QStringLiteral("table/Parts.txt")));
        command(QStringLiteral("edit_buffer"), shell::ID_EDIT_BUFFER_CMD, chooseFile(QStringLiteral("Parts.bfr")));
        // A few records in the buffer for its list.
        if (const std::shared_ptr<datasources::CBufferFile> buffer = datasources::GetBuffer(false))
            for (const char *record : {"A10043", "A10044", "A10045"}) {
                // Each record has a single field.
                const QString fields[] = {QString::fromLatin1(record)};
                unsigned refused = 0;
                buffer->AddRow(fields, false, &refused);
            }
        command(QStringLiteral("view_buffer"), shell::ID_VIEW_BUFFER);
        // When View Buffer showed the buffer pane, the main window is pictured with it, and the
        // pane is hidden again.
        if (m_frame.BufferShown()) {
            visitWindow(QStringLiteral("main_window_buffer"), m_frame);
            m_frame.HideBufferPane();
        }
    }

    // The first logon sets the administrator's password; then the Administrator menu's
    // commands, the logoff, and the logon that asks for the password.
    void administrator()
    {
        // Every line edit gets the same text, so the password and its confirmation match.
        command(QStringLiteral("set_password"), shell::ID_SETUP_LOGON, [](QWidget &window) {
            auto *dialog = qobject_cast<model::ui::CSetPassword *>(&window);
            if (!dialog)
                return false;
            for (QLineEdit *edit : dialog->findChildren<QLineEdit *>())
                edit->setText(QStringLiteral("guide"));
            dialog->accept();
            return true;
        });
        // The main window is pictured after the password is set and before the logoff.
        visitWindow(QStringLiteral("main_window_administrator"), m_frame);
        command(QStringLiteral("user_access"), shell::ID_ADMIN_ACCESS);
        command(QStringLiteral("change_password"), shell::ID_ADMIN_PASSWORD);
        command(QStringLiteral("working_directory"), shell::ID_ADMIN_WORKING_DIR);
        command(QStringLiteral("admin_logoff"), shell::ID_ADMIN_LOGOFF);
        // After the logoff, this logon asks for the password set above; left unanswered, it is
        // closed.
        command(QStringLiteral("logon"), shell::ID_SETUP_LOGON);
    }

    void alerts()
    {
        // Each alert is raised by its message, and capture pictures whatever modal window the
        // message opens.
        capture(QStringLiteral("alert_motor"), [this] { send(model::WM_MOTOR_EVENT, 0, 1); });
        capture(QStringLiteral("alert_estop"), [this] { send(model::WM_ESTOP, 0, 1); });
        capture(QStringLiteral("alert_removed"), [this] { send(model::WM_DEVICE_REMOVED, 0); });
    }

    void jobDialogs()
    {
        // These dialogs are built directly on the frame and run with exec inside capture, which
        // closes them.
        capture(QStringLiteral("count"), [this] { machine::CCountDlg(1, &m_frame).exec(); });

        // A separate tree holds a text mark made only for the prompt sheet, so the job is not
        // changed.
        model::CKavelTree prompts;
        const model::TreeItem text = prompts.AddNode(
            model::TreeItem(), model::NODE_MARK_TEXT,
            QStringLiteral("Simplex,abc,0.25,1.0,0.400,0.500,0.0,0.0,0.0,0.0,L,P,Part number,0.0"));
        model::CPromptSheet sheet;
        sheet.AddPrompt(prompts.GetItemNode(text));
        capture(QStringLiteral("prompt_sheet"), [&] { machine::CPromptSheetDlg(sheet, &m_frame).exec(); });

        // The sample job's serial variable, found in the variable list.
        const model::TreeItem variable = findEntry(model::NODE_VAR);
        capture(QStringLiteral("variable_prompt"), [&] {
            model::ui::CVarPromptDlg(variable, QStringLiteral("Operator"), QStringLiteral("A1"), {}, &m_frame).exec();
        });
    }

    // The windows that are not modal: the debug window, the download progress and the splash.
    void otherWindows()
    {
        // These modeless windows are shown and pictured directly, without capture.
        m_frame.Command(shell::ID_VIEW_DEBUG)->trigger();
        if (auto *debug = m_frame.findChild<model::CDebugWnd *>()) {
            visitWindow(QStringLiteral("debug_window"), *debug);
            debug->close();
        }
        machine::CProgress progress(QStringLiteral("Sending Simplex"), &m_frame);
        progress.show();
        visitWindow(QStringLiteral("progress"), progress);
        progress.close();
        shell::CSplashWnd splash;
        splash.show();
        visitWindow(QStringLiteral("splash"), splash);
        splash.close();
    }

    // Every other command of the menus, each with what it opens.
    void everyOtherCommand()
    {
        // Starts from the commands not run and those already named, so each id is run at most
        // once.
        std::set<int> done(kCommandsNotRun);
        for (const auto &[id, name] : kNamedCommands)
            done.insert(id);
        std::vector<int> ids;
        // findChildren also finds submenus, so every menu's actions are collected, in order.
        // Commands in the language range are left out.
        for (QMenu *menu : m_frame.menuBar()->findChildren<QMenu *>())
            for (QAction *action : menu->actions()) {
                bool hasId = false;
                // Actions without an id property, where toInt fails, are ignored.
                const int id = action->property(platform::kIdProperty).toInt(&hasId);
                if (hasId && !done.contains(id) && (id < shell::ID_LANGUAGE_FIRST || id > shell::ID_LANGUAGE_LAST)) {
                    done.insert(id);
                    ids.push_back(id);
                }
            }
        for (const int id : ids) {
            // These pictures take generic names built from the command id.
            command(QStringLiteral("command_%1").arg(id), id);
            // View Toolbar, Status Bar and Say Bar switch their bar back on.
            if (id == shell::ID_VIEW_TOOLBAR || id == shell::ID_VIEW_STATUS_BAR || id == shell::ID_VIEW_SAY_BAR)
                m_frame.Command(id)->trigger();
        }
    }

    shell::CMainFrame &m_frame;
    model::CKavelDoc &m_doc;
    QString m_folder;
    // A reference to the caller's visitor; RunWindowTour's visit outlives the Tour.
    const TourVisitor &m_visit;
};

} // namespace

bool RunWindowTour(const QString &fontFolder, const QString &languageFile, const QString &language,
                   const TourVisitor &visit, QString *error)
{
    // Declared before the saved globals, so that their restoring unsets the handler first.
    UrlSink urls;
    const SavedGlobals saved;
    QTemporaryDir folder;
    if (!folder.isValid()) {
        *error = QStringLiteral("no folder for the tour: %1").arg(folder.errorString());
        return false;
    }
    // The fonts go to qz/ and the language table to language.txt, and an empty table/ folder is
    // made for Edit Table.
    if (!copyFolder(fontFolder, folder.filePath(QStringLiteral("qz")))
        || !QFile::copy(languageFile, folder.filePath(QStringLiteral("language.txt")))
        || !QDir().mkpath(folder.filePath(QStringLiteral("table")))) {
        *error = QStringLiteral("the fonts of %1 and %2 cannot be copied").arg(fontFolder, languageFile);
        return false;
    }
    // The logo is written into the font folder as Bracket.qzl, matching the Bracket logo in the
    // sample job.
    if (const QString why = writeBracketLogo(folder.filePath(QStringLiteral("qz/Bracket.qzl"))); !why.isEmpty()) {
        *error = QStringLiteral("the sample logo cannot be written: %1").arg(why);
        return false;
    }
    QFile configuration(folder.filePath(QStringLiteral("KAVELMARK.INI")));
    if (!configuration.open(QIODevice::WriteOnly) || configuration.write(kConfiguration) < 0) {
        *error = QStringLiteral("the tour's KAVELMARK.INI cannot be written");
        return false;
    }
    configuration.close();
    platform::SetWorkingDirectory(folder.path());
    // Settings go to a profile folder inside the temporary folder, so the tour leaves the user's
    // own settings alone.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.filePath(QStringLiteral("profile")));
    platform::UserMessages messages;
    if (!model::g_language.Load(language, messages)) {
        *error = QStringLiteral("language.txt has no column %1").arg(language);
        return false;
    }
    shell::UseToolkitTranslation(language);
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open");

    auto dialogs = std::make_shared<platform::QtUserDialogs>(model::ButtonText);
    const platform::ServiceRegistration dialogsRegistration = platform::Service<platform::UserDialogs>::Install(dialogs);
    const platform::ServiceRegistration graphicNodes =
        platform::Service<model::GraphicNodeFactory>::Install(geometry::MakeGraphicNodeFactory());
    {
        // The document and frame live in their own block, so they are destroyed before the service
        // registrations and the temporary folder they use.
        model::CKavelDoc doc;
        shell::CMainFrame frame(doc, folder.filePath(QStringLiteral("KAVELMARK.INI")),
                                folder.filePath(QStringLiteral("kavelmark.ini")));
        shell::UiServices services(&frame, frame.Preview());
        // Dialogs are parented on the frame until the reference is cleared at the end, before the
        // frame is destroyed.
        dialogs->SetMainWindow(&frame);
        frame.LoadFrame();
        doc.OnNewDocument();
        frame.resize(1000, 700);
        frame.show();
        // The machines load once the event loop runs.
        if (!waitFor([&] { return !frame.WindowMenu()->actions().isEmpty(); })) {
            *error = QStringLiteral("the tour's machine did not load");
            return false;
        }
        // Tour holds a reference to visit, which outlives it.
        Tour(frame, doc, folder.path(), visit).Run();
        // Cleared so that closing the frame does not ask to save the job.
        doc.SetModifiedFlag(false);
        frame.close();
        dialogs->SetMainWindow(nullptr);
    }
    return true;
}

} // namespace guide

#include "window_tour.moc"
