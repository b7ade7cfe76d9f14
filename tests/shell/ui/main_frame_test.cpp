// The main window on the offscreen platform: its panes, bars and menus as the logic drives
// them, and a picture of it with a job loaded.

#include "datasources/data_files.h"
#include "datasources/ui/aux_port_dialog.h"
#include "datasources/ui/buffer_view.h"
#include "datasources/ui/tcp_dialog.h"
#include "geometry/graphic_node.h"
#include "geometry/shape_file_writer.h"
#include "geometry/ui/kavel_view.h"
#include "machine/machine_base.h"
#include "machine/setup.h"
#include "model/access_rights.h"
#include "model/fields.h"
#include "model/kavel_doc.h"
#include "model/mark_fields.h"
#include "model/node_kinds.h"
#include "model/node_types.h"
#include "model/tree_editing.h"
#include "model/ui/language_ui.h"
#include "platform/process_settings.h"
#include "platform/service.h"
#include "platform/user_dialogs.h"
#include "shell/ui/about_dlg.h"
#include "shell/ui/job_tree_view.h"
#include "shell/ui/kavel_bar.h"
#include "shell/ui/kavel_status.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/say_bar.h"
#include "shell/ui/ui_services.h"
#include "tests/model/job_builder.h"
#include "tests/support/dialog_controls.h"
#include "tests/support/model_fakes.h"
#include "tests/support/popup_menus.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/scoped_language.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidgetAction>

#include <set>
#include <vector>

namespace {

using namespace shell;
using testing_support::DenyingRights;

class MainFrameTest : public ::testing::Test {
protected:
    MainFrameTest()
    {
        // The user's profile goes to the test's folder, with the job tree 200 pixels wide.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_folder.filePath("config"));
        QSettings profile(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Halvik"),
                          QStringLiteral("Kavelmark"));
        profile.setValue(QStringLiteral("Init/Splitter"), 200);
        profile.sync();
        makeFrame();
    }
    ~MainFrameTest() override
    {
        m_frame.reset();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        platform::ResetProcessSettings();
    }

    // Builds the main window afresh at the size the tests look at it.
    void makeFrame()
    {
        m_frame.reset();
        m_frame = std::make_unique<CMainFrame>(m_doc, m_folder.filePath("KAVELMARK.INI"), QString());
        m_frame->resize(1000, 700);
    }

    std::int64_t send(model::ProgramMessageId id, std::int64_t w = 0, std::int64_t l = 0, QString text = {})
    {
        return m_frame->Core().OnProgramMessage(model::MakeMessage(id, w, l, std::move(text)));
    }

    // Points at the File menu's command `id` with the mouse, as the operator does, opening the
    // menu first when it is closed; the menu, or nullptr when the pointer did not come to rest
    // on the command.
    QMenu *pointAtFileCommand(int id)
    {
        QMenuBar *bar = m_frame->menuBar();
        QAction *file = bar->actions().first();
        QMenu *menu = file->menu();
        if (!menu->isVisible())
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file).center());
        if (!QTest::qWaitForWindowExposed(menu))
            return nullptr;
        QAction *command = m_frame->Command(id);
        const bool pointed = QTest::qWaitFor([&] {
            QTest::mouseMove(menu, menu->actionGeometry(command).center());
            return menu->activeAction() == command;
        });
        return pointed ? menu : nullptr;
    }

    // Builds the main window afresh with its menus in `language` of the shipped language file,
    // at the size it opens with.
    void makeFrameIn(const testing_support::ScopedLanguage &language)
    {
        ASSERT_TRUE(language.loaded());
        m_frame = std::make_unique<CMainFrame>(m_doc, m_folder.filePath("KAVELMARK.INI"), QString());
        int popup = 0;
        model::TranslateMenu(model::g_language, m_frame->menuBar(), &popup);
    }

    testing_support::TempFolder m_folder;
    testing_support::RecordingDialogs m_dialogs;
    model::CKavelDoc m_doc;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(MainFrameTest, StatusPanesStartWithTheirTextsAndFollowTheMessages)
{
    CKavelStatus *status = m_frame->StatusPanes();
    const std::pair<int, const char16_t *> initial[] = {
        {PANE_STATUS, u"Disabled"}, {PANE_COUNT, u"     0 of      0"}, {PANE_RESET, u"000"},
        {PANE_CCW, u"CCW"}, {PANE_XY, u"XY:   0   ,0"}, {PANE_FAULT, u"USB Fault: 0"},
    };
    for (const auto &[pane, text] : initial)
        EXPECT_EQ(status->PaneText(pane), QString::fromUtf16(text)) << pane;

    send(model::WM_MACHINE_STATUS, 0, 0, QStringLiteral("Executing..."));
    send(model::WM_CYCLE_COUNT, 5, 2);
    send(model::WM_USB_FAULT, 4, 9);
    EXPECT_EQ(status->PaneText(PANE_STATUS), u"Executing...");
    EXPECT_EQ(status->PaneText(PANE_COUNT), u"    2 of 5");
    EXPECT_EQ(status->PaneText(PANE_FAULT), u"USB fault:4/9");
    EXPECT_EQ(status->Colour(), FaultColour::Red);

    m_frame->SayBar()->hide();
    send(model::WM_SAY, 0, 0, QStringLiteral("Insert the next part"));
    EXPECT_FALSE(m_frame->SayBar()->isHidden());
    EXPECT_EQ(m_frame->SayBar()->Text(), u"Insert the next part");
}

// Pointing at a menu command that has a prompt shows it in the message pane; pointing away
// shows the pane's message again.
TEST_F(MainFrameTest, TheMessagePaneShowsThePromptOfTheMenuCommandUnderThePointer)
{
    m_frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
    m_frame->SetPaneText(PANE_MESSAGE, u"Data file closed"_qs);
    QMenu *menu = pointAtFileCommand(ID_FILE_SAVE_AS_TEXT_CMD);
    ASSERT_TRUE(menu);
    EXPECT_EQ(m_frame->StatusPanes()->PaneText(PANE_MESSAGE), u"Save file as text");
    ASSERT_EQ(pointAtFileCommand(ID_FILE_SAVE_AS_CMD), menu);
    EXPECT_EQ(m_frame->StatusPanes()->PaneText(PANE_MESSAGE), u"Data file closed");
    menu->close();
}

// True when `label` shows `text` whole: the text as its font draws it fits inside the label's
// frame as the label stands on the screen.
bool showsWhole(const QLabel &label, const QString &text)
{
    return QFontMetrics(label.font()).horizontalAdvance(text) <= label.contentsRect().width();
}

// At the size the window opens with, in each language, the message pane is at least 100 pixels
// wide and shows the prompt of the command under the pointer and the frame's own message whole.
TEST_F(MainFrameTest, AtTheOpeningSizeTheMessagePaneShowsItsTextsWhole)
{
    for (const char16_t *language : {u"English", u"Deutsch"}) {
        SCOPED_TRACE(QString::fromUtf16(language).toStdString());
        const testing_support::ScopedLanguage loaded(QStringLiteral(KAVEL_RESOURCES), QString::fromUtf16(language));
        makeFrameIn(loaded);
        m_frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
        EXPECT_EQ(m_frame->size(), QSize(1000, 700));
        const QLabel *message = m_frame->StatusPanes()->Pane(PANE_MESSAGE);

        QMenu *menu = pointAtFileCommand(ID_FILE_SAVE_AS_TEXT_CMD);
        ASSERT_TRUE(menu);
        EXPECT_EQ(message->text(), u"Save file as text");
        EXPECT_GE(message->width(), 100);
        EXPECT_TRUE(showsWhole(*message, message->text())) << message->width();
        menu->close();

        m_frame->Command(ID_FILE_CLOSE_DATAFILE)->trigger();
        QTest::qWait(0);
        EXPECT_EQ(message->text(), u"Data file closed");
        EXPECT_TRUE(showsWhole(*message, message->text())) << message->width();
        m_frame.reset();
    }
}

// As the window narrows from wide to as narrow as it goes, the message pane first gives up what
// its text does not need, then the machine's status pane gives up its width down to its longest
// state text; the message pane keeps its text whole and at least 100 pixels to the end, and
// the position panes their widest texts.
TEST_F(MainFrameTest, AsTheWindowNarrowsTheStatusPaneMakesWayForTheMessage)
{
    for (const char16_t *language : {u"English", u"Deutsch"}) {
        SCOPED_TRACE(QString::fromUtf16(language).toStdString());
        const testing_support::ScopedLanguage loaded(QStringLiteral(KAVEL_RESOURCES), QString::fromUtf16(language));
        makeFrameIn(loaded);
        m_frame->resize(1400, 700);
        m_frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
        CKavelStatus *status = m_frame->StatusPanes();
        m_frame->SetPaneText(PANE_MESSAGE, u"Save file as text"_qs);
        status->SetPaneText(PANE_STATUS, u"Wait Trigger..."_qs);
        const QLabel &message = *status->Pane(PANE_MESSAGE);
        const QLabel &machine = *status->Pane(PANE_STATUS);

        struct Step {
            int window, message, machine;
        };
        std::vector<Step> steps;
        for (int width = 1400;; width -= 10) {
            m_frame->resize(width, 700);
            QTest::qWait(0);
            if (!steps.empty() && m_frame->width() == steps.back().window)
                break;
            steps.push_back({m_frame->width(), message.width(), machine.width()});
            EXPECT_GE(message.width(), 100) << m_frame->width();
            EXPECT_TRUE(showsWhole(message, message.text())) << m_frame->width();
            EXPECT_TRUE(showsWhole(machine, machine.text())) << m_frame->width();
            for (const int pane : {PANE_W, PANE_Z, PANE_XY})
                EXPECT_GE(status->Pane(pane)->width(), status->WidestTextWidth(pane)) << m_frame->width();
            EXPECT_LE(status->Pane(PANE_FAULT)->geometry().right(), status->width()) << m_frame->width();
        }
        ASSERT_GT(steps.size(), 20u);
        EXPECT_EQ(steps.front().machine, 240) << "a wide window gives the status pane its full width";
        EXPECT_LT(steps.back().machine, 240);
        // The status pane gives up width only once the message pane is as narrow as it gets.
        for (const Step &step : steps)
            if (step.machine < steps.front().machine) {
                EXPECT_EQ(step.message, steps.back().message) << step.window;
            }
        m_frame.reset();
    }
}

// At 1000 x 700 the position panes show positions of a field 9999 units wide whole, as the
// font draws them, and every pane stays inside the window.
TEST_F(MainFrameTest, PositionPanesShowTheirWidestTextsWhole)
{
    model::MachineGeometry field;
    field.StepX = field.StepY = field.StepZ = 1000;
    field.FieldX = field.FieldY = field.FieldZ = 9999 << 16;
    field.StepW = 3600;
    m_doc.SetMachineGeometry(field);
    m_frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
    CKavelStatus *status = m_frame->StatusPanes();
    status->SetPaneText(PANE_W, QStringLiteral("W ") + m_doc.MachineToTextW(-3599));
    status->SetPaneText(PANE_Z, QStringLiteral("Z ") + m_doc.MachineToTextZ(-999));
    status->SetPaneText(PANE_XY, QStringLiteral("XY ") + m_doc.MachineToTextX(-999) + u',' + m_doc.MachineToTextY(-999));
    EXPECT_EQ(status->PaneText(PANE_XY), u"XY -9989.001,-9989.001");
    QTest::qWait(0);
    for (const int pane : {PANE_W, PANE_Z, PANE_XY}) {
        const QLabel *label = status->Pane(pane);
        const QFontMetrics metrics(label->font());
        EXPECT_LE(metrics.horizontalAdvance(label->text()) + metrics.horizontalAdvance(u'x') / 2,
                  label->contentsRect().width())
            << label->text().toStdString();
        EXPECT_GE(label->width(), status->WidestTextWidth(pane)) << pane;
    }
    EXPECT_EQ(m_frame->width(), 1000);
    for (int pane = 0; pane < PANE_COUNT_ALL; ++pane)
        EXPECT_LE(status->Pane(pane)->geometry().right(), status->width()) << pane;
}

TEST_F(MainFrameTest, TitleNamesTheConfigurationAndTheDocument)
{
    platform::SetConfigName(QStringLiteral("Line2"));
    const QString job = m_folder.filePath("Job1.kvl");
    m_doc.GetTreeView()->AddNode(model::TreeItem(), model::NODE_SAY, QStringLiteral("Hello"));
    ASSERT_TRUE(m_doc.OnSaveDocument(job));
    ASSERT_TRUE(m_frame->OpenDocument(job));
    EXPECT_EQ(m_frame->windowTitle(), u"Line2: Job1.kvl");
    platform::SetConfigName(QString());
    m_frame->OnUpdateFrameTitle();
    EXPECT_EQ(m_frame->windowTitle(), u"Job1.kvl");
}

TEST_F(MainFrameTest, BufferPaneTakesTheTreesPlaceAndGivesItBack)
{
    m_frame->show();
    auto *splitter = m_frame->findChild<QSplitter *>(QStringLiteral("splitter"));
    ASSERT_NE(splitter, nullptr);
    const int treeWidth = splitter->sizes()[0];
    EXPECT_GT(treeWidth, 100);
    EXPECT_EQ(splitter->sizes()[1], 0);

    // No buffer is open: the operator is asked for one; cancelled, nothing changes.
    m_frame->BufferView()->SetPathQuestion([](QWidget *, const QString &) { return std::optional<QString>(); });
    m_frame->Command(ID_VIEW_BUFFER)->trigger();
    EXPECT_FALSE(m_frame->BufferShown());
    EXPECT_EQ(splitter->sizes()[0], treeWidth);

    // A new buffer file is chosen: the buffer pane takes the tree's place.
    const QString path = m_folder.filePath("parts.bfr");
    m_frame->BufferView()->SetPathQuestion([path](QWidget *, const QString &) { return std::optional<QString>(path); });
    m_frame->Command(ID_VIEW_BUFFER)->trigger();
    EXPECT_TRUE(m_frame->BufferShown());
    EXPECT_EQ(splitter->sizes()[0], 0);
    EXPECT_GT(splitter->sizes()[1], 1);

    m_frame->Command(ID_VIEW_BUFFER)->trigger();
    EXPECT_FALSE(m_frame->BufferShown());
    EXPECT_EQ(splitter->sizes()[0], treeWidth);
    EXPECT_EQ(splitter->sizes()[1], 0);
}

// The tree column is as wide at each start as it was when the window closed, and it opens at
// a usable width when the profile keeps none.
TEST_F(MainFrameTest, TheTreeColumnComesBackAtItsSavedWidth)
{
    const auto treeWidth = [this] {
        m_frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
        return m_frame->findChild<QSplitter *>(QStringLiteral("splitter"))->sizes()[0];
    };
    for (int start = 0; start < 3; ++start) {
        EXPECT_EQ(treeWidth(), 200) << "start " << start;
        ASSERT_TRUE(m_frame->close());
        makeFrame();
    }
    // Resizing the window leaves the tree as it is; the preview takes the change.
    EXPECT_EQ(treeWidth(), 200);
    m_frame->resize(1200, 700);
    QTest::qWait(0);
    EXPECT_EQ(m_frame->findChild<QSplitter *>(QStringLiteral("splitter"))->sizes()[0], 200);

    {
        QSettings profile(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Halvik"), QStringLiteral("Kavelmark"));
        profile.remove(QStringLiteral("Init/Splitter"));
    }
    makeFrame();
    const int first = treeWidth();
    EXPECT_GE(first, 150);
    EXPECT_LE(first, 400);
}

TEST_F(MainFrameTest, AcknowledgeEndsTheOpenAlertDialog)
{
    // The input arrives while the alert's own loop runs, as from the event thread.
    QTimer::singleShot(0, m_frame.get(), [this] { send(model::WM_ACKNOWLEDGE, 0, 0); });
    send(model::WM_MOTOR_EVENT, 0, 5);
    EXPECT_FALSE(m_frame->Core().AlertOpen());
}

TEST_F(MainFrameTest, HeightButtonsStepTheHeightWithinItsLimits)
{
    CKavelBar *bar = m_frame->ToolBar();
    const struct {
        const char *start;
        QToolButton *button;
        int clicks;
        const char *end;
    } cases[] = {
        {"4.000", bar->HeightUp(), 1, "4.000"},
        {"0.000", bar->HeightDown(), 1, "0.000"},
        {"0.250", bar->HeightUp(), 2, "0.300"},
    };
    for (const auto &c : cases) {
        bar->Height()->setText(QString::fromLatin1(c.start));
        for (int i = 0; i < c.clicks; ++i)
            c.button->click();
        EXPECT_EQ(bar->Height()->text(), QString::fromLatin1(c.end)) << c.start;
    }
    EXPECT_EQ(m_doc.GetHeight(), u"0.300") << "the document takes the new height";
}

// The operator picks a font and types a height in the toolbar, then presses Rotate (with and
// without Shift) and Align Center: the two marked text marks change, the third stays.
TEST_F(MainFrameTest, ToolbarAppliesFontHeightRotationAndAlignmentToTheMarkedMarks)
{
    m_folder.write(QStringLiteral("qz/Simplex.qzf"), {});
    m_folder.write(QStringLiteral("qz/Duplex.qzf"), {});
    testing_support::ScopedWorkingDirectory fonts(m_folder.path());
    model::MachineGeometry field;
    field.StepX = field.StepY = 1000;
    field.FieldX = field.FieldY = 1 << 16;
    m_doc.SetMachineGeometry(field);
    model::CKavelTree *tree = m_doc.GetTreeView();
    const model::TreeItem root = tree->AddNode(model::TreeItem(), model::NODE_ROOT, QStringLiteral("Root,S,,0,0.00"));
    const auto mark = [&](const char *x, const char *y, const char *rotation, bool marked) {
        const model::TreeItem item = tree->InsertNode(
            root, model::TreeItem::Last(),
            model::CreateNode(model::NODE_MARK_TEXT, QStringLiteral("Simplex,abc,0.25,1.0,%1,%2,0.0,0.0,%3,0.0,L,F,,0.0")
                                                         .arg(QLatin1String(x), QLatin1String(y), QLatin1String(rotation))));
        tree->SetItemSelected(item, marked);
        return item;
    };
    const model::TreeItem reference = mark("0.500", "0.500", "90", false);
    const model::TreeItem a = mark("0.200", "0.300", "0.0", true);
    const model::TreeItem b = mark("0.700", "0.800", "0.0", true);
    const model::TreeItem other = mark("0.900", "0.900", "0.0", false);
    const auto fields = [&](model::TreeItem item) {
        const QString text = tree->GetItemNode(item)->GetText();
        return QStringList{model::GetField(text, model::TEXT_FIELD_FONT), model::GetField(text, model::TEXT_FIELD_HEIGHT),
                           model::GetField(text, model::TEXT_FIELD_X), model::GetField(text, model::TEXT_FIELD_Y),
                           model::GetField(text, model::TEXT_FIELD_ROTATE), model::GetField(text, model::TEXT_FIELD_JUSTIFY)}
            .join(u' ');
    };
    m_doc.SetModifiedFlag(false);
    m_frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
    CKavelBar *bar = m_frame->ToolBar();

    // The font list offers the shape folder's fonts; one key step up from Simplex picks Duplex.
    bar->Fonts()->FillFontList();
    bar->Fonts()->setCurrentIndex(bar->Fonts()->findText(QStringLiteral("Simplex")));
    ASSERT_EQ(bar->Fonts()->findText(QStringLiteral("Duplex")), bar->Fonts()->currentIndex() - 1);
    QTest::keyClick(bar->Fonts(), Qt::Key_Up);
    EXPECT_EQ(m_doc.GetFont(), u"Duplex");

    bar->Height()->setFocus();
    bar->Height()->selectAll();
    QTest::keyClicks(bar->Height(), QStringLiteral("0.5"));
    QTest::keyClick(bar->Height(), Qt::Key_Return);
    EXPECT_EQ(m_doc.GetHeight(), u"0.5");
    EXPECT_EQ(fields(a), u"Duplex 0.5 0.200 0.300 0.0 L");
    EXPECT_TRUE(m_doc.IsModified());

    const auto press = [&](int id, Qt::KeyboardModifiers modifiers = {}) {
        auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(m_frame->Command(id)));
        ASSERT_TRUE(button) << id;
        ASSERT_TRUE(button->isEnabled()) << id;
        QTest::mouseClick(button, Qt::LeftButton, modifiers);
    };
    press(ID_ROTATE_CMD);
    press(ID_ROTATE_CMD);
    press(ID_ROTATE_CMD, Qt::ShiftModifier);
    EXPECT_EQ(fields(a), u"Duplex 0.5 0.200 0.300 15.0 L");

    // The caret makes the reference; the tree puts the mark on it, so it takes the
    // justification at its own place.
    m_frame->Tree()->setCurrentIndex(tree->IndexOf(reference));
    press(ID_ALIGN_CENTER_CMD);
    EXPECT_EQ(fields(a), u"Duplex 0.5 0.200 0.500 15.0 C");
    EXPECT_EQ(fields(b), u"Duplex 0.5 0.700 0.500 15.0 C");
    EXPECT_EQ(fields(reference), u"Simplex 0.25 0.500 0.500 90 C");
    EXPECT_EQ(fields(other), u"Simplex 0.25 0.900 0.900 0.0 L");

    // Undo takes back the alignment, the last step.
    m_frame->Command(ID_EDIT_UNDO_CMD)->trigger();
    EXPECT_EQ(fields(b), u"Duplex 0.5 0.700 0.800 15.0 L");
}

// The toolbar follows the selected marks as the preview draws them, whichever way they were
// selected: the font list shows their font and the height field their height, neither where
// they differ, and a logo among them disables the height field.
TEST_F(MainFrameTest, TheToolbarShowsTheFontAndHeightOfTheSelectedMarks)
{
    const platform::ServiceRegistration factory =
        platform::Service<model::GraphicNodeFactory>::Install(geometry::MakeGraphicNodeFactory());
    ASSERT_TRUE(QDir().mkpath(m_folder.filePath(QStringLiteral("qz"))));
    for (const char *font : {"Simplex", "Duplex"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(KAVEL_RUN_DIR "/qz/%1.qzf").arg(QLatin1String(font)),
                                m_folder.filePath(QStringLiteral("qz/%1.qzf").arg(QLatin1String(font)))));
    geometry::ShapeDesign square;
    square.entries.push_back({1, 0, 0, {{geometry::STROKE_JUMP, 0, 0, 0}, {geometry::STROKE_LINE, 0, 2500, 0},
                                        {geometry::STROKE_LINE, 0, 2500, 2500}, {geometry::STROKE_LINE, 0, 0, 0}}});
    ASSERT_EQ(geometry::WriteShapeFile(m_folder.filePath(QStringLiteral("qz/Square.qzl")), square), QString());
    testing_support::ScopedWorkingDirectory fonts(m_folder.path());
    model::MachineGeometry field;
    field.StepX = field.StepY = 2000;
    field.FieldX = field.FieldY = 4 << 16;
    m_doc.SetMachineGeometry(field);
    model::CKavelTree &tree = *m_doc.GetTreeView();
    const QString duplex = u"Duplex,abc,0.75,1.0,0.500,0.500,0.0,0.0,0.0,0.0,L,F,,0.0"_qs;
    const QString simplex = u"Simplex,xyz,0.25,1.0,2.000,2.500,0.0,0.0,0.0,0.0,L,F,,0.0"_qs;
    const QString logo = u"Square,1.0,1.0,2.500,0.500,0.0,0.0,0.0,0.0"_qs;
    testing_support::AddRecords(tree, {{model::NODE_ROOT, u"Root,S,,0,0.00"_qs},
                                       {model::NODE_MARK_TEXT, duplex},
                                       {model::NODE_MARK_TEXT, simplex},
                                       {model::NODE_MARK_LOGO, logo}});
    m_frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
    JobTreeView *view = m_frame->Tree();
    view->expandAll();
    m_frame->ZoomReset();
    CKavelBar *bar = m_frame->ToolBar();
    bar->Fonts()->FillFontList();
    const auto toolbarShows = [&](const QString &font, const QString &height, bool heightEnabled) {
        return QTest::qWaitFor([&] {
            return bar->Fonts()->currentText() == font && bar->Height()->text() == height
                   && bar->Height()->isEnabled() == heightEnabled;
        });
    };
    const auto describe = [&] {
        return (bar->Fonts()->currentText() + u' ' + bar->Height()->text() + (bar->Height()->isEnabled() ? u" enabled"_qs : u" disabled"_qs))
            .toStdString();
    };

    // One text, chosen in the tree.
    view->setCurrentIndex(tree.IndexOf(testing_support::FindEntry(tree, duplex)));
    EXPECT_TRUE(toolbarShows(u"Duplex"_qs, u"0.750"_qs, true)) << describe();

    // A height being typed stays while the preview repaints; Enter gives it to the text.
    QWidget *preview = m_frame->Preview()->viewport();
    bar->Height()->setFocus();
    bar->Height()->selectAll();
    QTest::keyClicks(bar->Height(), QStringLiteral("1.5"));
    preview->repaint();
    EXPECT_EQ(bar->Height()->text(), u"1.5");
    QTest::keyClick(bar->Height(), Qt::Key_Return);
    EXPECT_TRUE(toolbarShows(u"Duplex"_qs, u"1.500"_qs, true)) << describe();

    // A second text of another font and height, added with Ctrl and a click on it in the preview.
    QTest::mouseClick(preview, Qt::LeftButton, Qt::ControlModifier, m_doc.MachineToView(QPoint(1025, 1300), false));
    ASSERT_TRUE(tree.IsItemSelected(testing_support::FindEntry(tree, simplex)));
    EXPECT_TRUE(toolbarShows(QString(), QString(), true)) << describe();

    // The caret moves to the logo: the second text and the logo are selected.
    view->setCurrentIndex(tree.IndexOf(testing_support::FindEntry(tree, logo)));
    EXPECT_TRUE(toolbarShows(u"Simplex"_qs, QString(), false)) << describe();
}

// A locked right disables its toolbar control or button; the height field also stays disabled
// while the document disables it for a logo.
TEST_F(MainFrameTest, ToolbarControlsFollowTheirRights)
{
    CKavelBar *bar = m_frame->ToolBar();
    QAction *rotate = m_frame->Command(ID_ROTATE_CMD);
    DenyingRights rights;
    rights.m_denied = {kFontListId, kHeightFieldId, ID_ROTATE_CMD};
    {
        const platform::ServiceRegistration locked = platform::Service<model::AccessRights>::Lend(rights);
        m_doc.UpdateAllViews();
        EXPECT_FALSE(bar->Fonts()->isEnabled());
        EXPECT_FALSE(bar->Height()->isEnabled());
        EXPECT_FALSE(bar->HeightUp()->isEnabled());
        EXPECT_FALSE(rotate->isEnabled());
        EXPECT_TRUE(m_frame->Command(ID_ALIGN_LEFT_CMD)->isEnabled());
    }
    m_doc.UpdateAllViews();
    EXPECT_TRUE(bar->Fonts()->isEnabled());
    EXPECT_TRUE(bar->Height()->isEnabled());
    EXPECT_TRUE(rotate->isEnabled());
    bar->EnableHeight(false);
    m_doc.UpdateAllViews();
    EXPECT_FALSE(bar->Height()->isEnabled());
    EXPECT_FALSE(bar->HeightDown()->isEnabled());
}

// A click on a mark in the preview gives that mark the selected mark and the caret: the tree's
// highlight moves to its entry, and the entry the caret left loses its mark.
TEST_F(MainFrameTest, AClickOnAMarkInThePreviewMovesTheTreesHighlightThere)
{
    const platform::ServiceRegistration factory =
        platform::Service<model::GraphicNodeFactory>::Install(geometry::MakeGraphicNodeFactory());
    model::MachineGeometry field;
    field.StepX = field.StepY = 2000;
    field.FieldX = field.FieldY = 4 << 16;
    m_doc.SetMachineGeometry(field);
    model::CKavelTree &tree = *m_doc.GetTreeView();
    testing_support::AddRecords(tree, {{model::NODE_ROOT, u"Root,S,,0,0.00"_qs},
                                       {model::NODE_PATH_THRU, u"1.0,1.0,0,0"_qs},
                                       {model::NODE_PATH_THRU, u"3.0,3.0,0,0"_qs}});
    m_frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
    JobTreeView *view = m_frame->Tree();
    view->expandAll();
    const model::TreeItem first = testing_support::FindEntry(tree, u"1.0,1.0,0,0"_qs);
    const model::TreeItem second = testing_support::FindEntry(tree, u"3.0,3.0,0,0"_qs);
    view->setCurrentIndex(tree.IndexOf(first));
    m_frame->ZoomReset();
    ASSERT_TRUE(tree.IsItemSelected(first));

    QWidget *preview = m_frame->Preview()->viewport();
    const QPoint at = m_doc.MachineToView(QPoint(1500, 1500), false);
    // The press starts a drag of the mark; the release ends it where it began.
    QTimer::singleShot(0, preview, [preview, at] { QTest::mouseRelease(preview, Qt::LeftButton, {}, at); });
    QTest::mousePress(preview, Qt::LeftButton, {}, at);
    EXPECT_EQ(view->currentIndex(), tree.IndexOf(second));
    EXPECT_TRUE(view->selectionModel()->isSelected(tree.IndexOf(second)));
    EXPECT_TRUE(tree.IsItemSelected(second));
    EXPECT_FALSE(tree.IsItemSelected(first));
    EXPECT_EQ(tree.SelectedItem(), second);
}

// F6 moves the keyboard focus to the next pane and Shift+F6 to the previous one, round the
// panes that are open: the tree and the preview, or the buffer list in the tree's place.
TEST_F(MainFrameTest, F6AndShiftF6MoveBetweenThePanes)
{
    m_frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
    const auto paneWithFocus = [this]() -> QWidget * {
        QWidget *focus = QApplication::focusWidget();
        for (QWidget *pane : {static_cast<QWidget *>(m_frame->Tree()), static_cast<QWidget *>(m_frame->BufferView()),
                              static_cast<QWidget *>(m_frame->Preview())})
            if (focus && (pane == focus || pane->isAncestorOf(focus)))
                return pane;
        return nullptr;
    };
    const auto press = [](Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, modifiers);
    };
    m_frame->Tree()->setFocus();
    ASSERT_EQ(paneWithFocus(), m_frame->Tree());
    press();
    EXPECT_EQ(paneWithFocus(), m_frame->Preview());
    press();
    EXPECT_EQ(paneWithFocus(), m_frame->Tree());
    press(Qt::ShiftModifier);
    EXPECT_EQ(paneWithFocus(), m_frame->Preview());
    press(Qt::ShiftModifier);
    EXPECT_EQ(paneWithFocus(), m_frame->Tree());

    // The buffer list stands in the tree's place.
    const QString path = m_folder.filePath("parts.bfr");
    m_frame->BufferView()->SetPathQuestion([path](QWidget *, const QString &) { return std::optional<QString>(path); });
    m_frame->Command(ID_VIEW_BUFFER)->trigger();
    ASSERT_TRUE(m_frame->BufferShown());
    QTest::qWait(0);
    m_frame->Preview()->setFocus();
    press();
    EXPECT_EQ(paneWithFocus(), m_frame->BufferView());
    press();
    EXPECT_EQ(paneWithFocus(), m_frame->Preview());
}

// The buttons stand in the order of toolbar 128 (0 a separator), the font list and the height
// field after them, each on a separator of its own.
TEST_F(MainFrameTest, ToolbarHasItsButtonsInOrder)
{
    QList<int> order;
    for (const QAction *action : m_frame->ToolBar()->actions()) {
        if (const auto *control = qobject_cast<const QWidgetAction *>(action))
            order << (control->defaultWidget() == m_frame->ToolBar()->Fonts()    ? kFontListId
                      : control->defaultWidget() == m_frame->ToolBar()->Height() ? kHeightFieldId
                                                                                 : -1);
        else
            order << (action->isSeparator() ? 0 : action->property("kavelId").toInt());
    }
    const QList<int> expected{ID_FILE_NEW,       ID_FILE_OPEN,        ID_FILE_SAVE_CMD,   0, ID_EDIT_CUT_CMD,
                              ID_EDIT_COPY_CMD,  ID_EDIT_PASTE_CMD,   0,                  ID_EDIT_UNDO_CMD, 0,
                              ID_START_MARKING,  ID_STOP_MARKING,     0,                  ID_ZOOM_IN,       ID_ZOOM_OUT,
                              0,                 ID_ALIGN_LEFT_CMD,   ID_ALIGN_CENTER_CMD, ID_ALIGN_RIGHT_CMD, 0,
                              ID_ADD_LOGO_CMD,   ID_ADD_TEXT_CMD,     ID_ROTATE_CMD,      0,                kFontListId,
                              0,                 kHeightFieldId};
    ASSERT_GE(order.size(), expected.size());
    EXPECT_EQ(order.mid(0, expected.size()), expected);
}

TEST_F(MainFrameTest, AuxPortAndTcpCommandsEditTheProfilesSettings)
{
    using datasources::ui::CAuxPortDlg;
    using datasources::ui::CTcpDlg;
    using testing_support::Checked;
    using testing_support::Click;
    using testing_support::TextOf;
    using testing_support::WithId;
    machine::CSetup &setup = m_frame->Core().Setup();
    setup.m_aux = {1, 9600, 0, 8, 0, 0, 0};
    setup.m_tcp = {5100, 0, 1, QStringLiteral("plant-host")};

    testing_support::OnDialogOf<CAuxPortDlg>(m_frame->Command(ID_SETUP_AUX_PORT), [](CAuxPortDlg &dialog) {
        EXPECT_EQ(TextOf(dialog, CAuxPortDlg::kPortId), u"COM1");
        EXPECT_EQ(TextOf(dialog, CAuxPortDlg::kBaudId), u"9600");
        EXPECT_TRUE(Checked(dialog, CAuxPortDlg::kLength8Id));
        WithId<QComboBox>(dialog, CAuxPortDlg::kPortId)->setCurrentIndex(2);
        WithId<QComboBox>(dialog, CAuxPortDlg::kBaudId)->setCurrentText(QStringLiteral("19200"));
        Click(dialog, CAuxPortDlg::kLength7Id);
        Click(dialog, CAuxPortDlg::kParityEvenId);
        Click(dialog, CAuxPortDlg::kEchoId);
    });
    EXPECT_EQ(setup.m_aux, (machine::AuxPortValues{2, 4, 2, 7, 0, 0, 1}));

    testing_support::OnDialogOf<CTcpDlg>(m_frame->Command(ID_SETUP_TCP), [](CTcpDlg &dialog) {
        EXPECT_EQ(TextOf(dialog, CTcpDlg::kHostNameId), u"plant-host");
        EXPECT_EQ(WithId<QSpinBox>(dialog, CTcpDlg::kPortId)->value(), 5100);
        EXPECT_TRUE(Checked(dialog, CTcpDlg::kClientId));
        EXPECT_TRUE(Checked(dialog, CTcpDlg::kAsciiId));
        testing_support::Type(dialog, CTcpDlg::kHostNameId, QStringLiteral("10.0.0.9"));
        WithId<QSpinBox>(dialog, CTcpDlg::kPortId)->setValue(7000);
        Click(dialog, CTcpDlg::kUnicodeId);
    });
    EXPECT_EQ(setup.m_tcp, (machine::TcpPortValues{7000, 0, 0, QStringLiteral("10.0.0.9")}));

    // Both were written to the profile.
    machine::CSetup reread(setup.IniPath());
    reread.ReadMachines();
    EXPECT_EQ(reread.m_aux, setup.m_aux);
    EXPECT_EQ(reread.m_tcp, setup.m_tcp);
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('|').toStdString();
}

TEST_F(MainFrameTest, MenusTakeTheirTitlesFromTheLanguageFileInOrder)
{
    testing_support::ScopedLanguage english(QStringLiteral(KAVEL_RESOURCES), QStringLiteral("English"));
    ASSERT_TRUE(english.loaded());
    int popup = 0;
    model::TranslateMenu(model::g_language, m_frame->menuBar(), &popup);
    QStringList titles;
    for (QAction *action : m_frame->menuBar()->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Setup", "&View", "&Window", "&Help"}));
    QAction *import = m_frame->Command(ID_FILE_IMPORT_FONT_CMD);
    ASSERT_TRUE(import);
    ASSERT_EQ(import->associatedObjects().size(), 1);
    auto *importMenu = qobject_cast<QMenu *>(import->associatedObjects().constFirst());
    ASSERT_TRUE(importMenu);
    EXPECT_EQ(importMenu->title(), u"&Import");
    EXPECT_EQ(import->text(), u"SHX/SHP...");
    EXPECT_EQ(m_frame->Command(ID_FILE_OPEN_DATAFILE)->text(), u"Open &Datafile...");
    EXPECT_EQ(m_frame->Command(ID_FILE_CLOSE_DATAFILE)->text(), u"&Close Datafile");
    // The ids of TCP/IP (2050) and Help File (2008) name the texts of the tree's "Tree" popup
    // and of the Help popup; each command shows its own.
    EXPECT_EQ(m_frame->Command(ID_SETUP_TCP)->text(), u"&TCP/IP...");
    EXPECT_EQ(m_frame->Command(ID_HELP_FILE)->text(), u"&Help File");
}

// Answers the question for a data file with `path` (nothing: Cancel) and counts the questions.
class AnsweringChooser : public datasources::DataFileChooser {
public:
    std::optional<QString> ChooseDataFile() override
    {
        ++asked;
        return path;
    }
    std::optional<QString> path;
    int asked = 0;
};

TEST_F(MainFrameTest, DataFileCommandsAskForTheFileAgainAndCloseIt)
{
    AnsweringChooser chooser;
    const platform::ServiceRegistration installed = platform::Service<datasources::DataFileChooser>::Lend(chooser);
    CKavelStatus *status = m_frame->StatusPanes();
    chooser.path = m_folder.write("parts.txt", "A\r\nB\r\n");
    m_frame->Command(ID_FILE_OPEN_DATAFILE)->trigger();
    EXPECT_EQ(chooser.asked, 1);
    EXPECT_EQ(datasources::ChosenDataFilePath(), *chooser.path);
    EXPECT_EQ(status->PaneText(PANE_MESSAGE), "Data file " + *chooser.path);

    // Jobs read the chosen file without being asked again.
    platform::UserMessages messages;
    EXPECT_TRUE(datasources::OpenDataFile(QString(), messages));
    EXPECT_EQ(chooser.asked, 1);

    // Open again: the file in use is closed and the operator names the next one.
    chooser.path = m_folder.write("next.txt", "C\r\n");
    m_frame->Command(ID_FILE_OPEN_DATAFILE)->trigger();
    EXPECT_EQ(chooser.asked, 2);
    EXPECT_EQ(datasources::ChosenDataFilePath(), *chooser.path);

    m_frame->Command(ID_FILE_CLOSE_DATAFILE)->trigger();
    EXPECT_EQ(datasources::ChosenDataFilePath(), QString());
    EXPECT_EQ(status->PaneText(PANE_MESSAGE), u"Data file closed");

    // Cancel leaves no file open and tells nothing.
    chooser.path.reset();
    m_frame->Command(ID_FILE_OPEN_DATAFILE)->trigger();
    EXPECT_EQ(chooser.asked, 3);
    EXPECT_EQ(datasources::ChosenDataFilePath(), QString());
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('|').toStdString();
    datasources::CloseAllDataFiles();
}

TEST_F(MainFrameTest, ImportAndDataFileCommandsFollowTheirRights)
{
    QMenu *file = m_frame->menuBar()->actions().constFirst()->menu();
    ASSERT_TRUE(file);
    AnsweringChooser chooser;
    const platform::ServiceRegistration chooserInstalled = platform::Service<datasources::DataFileChooser>::Lend(chooser);
    DenyingRights rights;
    rights.m_denied = {ID_FILE_IMPORT_FONT_CMD, ID_FILE_OPEN_DATAFILE};
    {
        const platform::ServiceRegistration installed = platform::Service<model::AccessRights>::Lend(rights);
        emit file->aboutToShow();
        EXPECT_FALSE(m_frame->Command(ID_FILE_IMPORT_FONT_CMD)->isEnabled());
        EXPECT_FALSE(m_frame->Command(ID_FILE_OPEN_DATAFILE)->isEnabled());
        EXPECT_TRUE(m_frame->Command(ID_FILE_CLOSE_DATAFILE)->isEnabled());
        // A locked command does nothing, whichever way it is reached.
        m_frame->Command(ID_FILE_OPEN_DATAFILE)->trigger();
        EXPECT_EQ(chooser.asked, 0);
    }
    emit file->aboutToShow();
    for (const int id : {ID_FILE_IMPORT_FONT_CMD, ID_FILE_OPEN_DATAFILE, ID_FILE_CLOSE_DATAFILE})
        EXPECT_TRUE(m_frame->Command(id)->isEnabled()) << id;
}

// Takes the addresses the program hands to the desktop instead of a viewer.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> m_urls;
public slots:
    void open(const QUrl &url) { m_urls << url; }
};

// Help, Help File opens the operator's guide of the working directory; without it, the
// operator reads where it should be.
TEST_F(MainFrameTest, HelpFileOpensTheGuideOfTheWorkingDirectory)
{
    const testing_support::ScopedWorkingDirectory folder(m_folder.path());
    const testing_support::ScopedLanguage english(QStringLiteral(KAVEL_RESOURCES), QStringLiteral("English"));
    const QString guide = m_folder.write("Kavelmark.pdf", "%PDF-1.4\n");
    OpenedUrls urls;
    m_frame->Command(ID_HELP_FILE)->trigger();
    EXPECT_EQ(urls.m_urls, QList<QUrl>{QUrl::fromLocalFile(guide)});
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('|').toStdString();

    ASSERT_TRUE(QFile::remove(guide));
    m_frame->Command(ID_HELP_FILE)->trigger();
    EXPECT_EQ(urls.m_urls.size(), 1);
    ASSERT_EQ(m_dialogs.messages().size(), 1);
    EXPECT_TRUE(m_dialogs.messages().front().contains(guide)) << m_dialogs.messages().front().toStdString();
}

TEST(AboutBoxTest, DriverVersionFromTheHighestByteDown)
{
    EXPECT_EQ(DriverVersionText(0x04020912), u"4.02 Build 0918");
    EXPECT_EQ(DriverVersionText(0), u"0.00 Build 0000");
}

// Switches the desktop icon theme off, as on a machine with none installed, and back on.
class NoIconTheme {
public:
    NoIconTheme()
        : m_theme(QIcon::themeName()), m_fallback(QIcon::fallbackThemeName())
    {
        QIcon::setThemeName(QStringLiteral("kavel-no-theme"));
        QIcon::setFallbackThemeName(QStringLiteral("kavel-no-theme"));
    }
    ~NoIconTheme()
    {
        QIcon::setFallbackThemeName(m_fallback);
        QIcon::setThemeName(m_theme);
    }
    NoIconTheme(const NoIconTheme &) = delete;
    NoIconTheme &operator=(const NoIconTheme &) = delete;

private:
    QString m_theme;
    QString m_fallback;
};

TEST_F(MainFrameTest, PictureOfTheWindowWithAJob)
{
    const NoIconTheme noTheme;
    makeFrame();
    model::CKavelTree *tree = m_doc.GetTreeView();
    tree->AddNode(model::TreeItem(), model::NODE_SAY, QStringLiteral("Load the part"));
    tree->AddNode(model::TreeItem(), model::NODE_DELAY, QStringLiteral("500"));
    tree->AddNode(model::TreeItem(), model::NODE_OUTPUT, QStringLiteral("0x201,1"));
    m_doc.SetModifiedFlag(false);
    // A field of 4 x 4 units, 2000 steps across.
    model::MachineGeometry field;
    field.StepX = field.StepY = 2000;
    field.FieldX = field.FieldY = 4 << 16;
    m_doc.SetMachineGeometry(field);
    send(model::WM_MACHINE_STATUS, 0, 0, QStringLiteral("Ready"));
    send(model::WM_SAY, 0, 0, QStringLiteral("Load the part"));
    m_frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
    m_frame->ZoomReset();
    m_frame->MoveHeadMarker(1000, 1000, 0, 0);
    const QImage picture = m_frame->grab().toImage();
    EXPECT_EQ(picture.size(), m_frame->size());
    QDir().mkpath(QStringLiteral(KAVEL_ARTEFACTS));
    EXPECT_TRUE(picture.save(QStringLiteral(KAVEL_ARTEFACTS "/main_window.png")));
    EXPECT_EQ(m_frame->Tree()->model()->rowCount(), 1) << "the Root";

    // Without an icon theme every button still has a picture, and the whole toolbar fits:
    // the font list and the height field are on it, not behind its overflow arrow.
    CKavelBar *bar = m_frame->ToolBar();
    int buttons = 0;
    for (const QAction *action : bar->actions()) {
        if (action->isSeparator() || qobject_cast<const QWidgetAction *>(action))
            continue;
        ++buttons;
        EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
    }
    EXPECT_EQ(buttons, 17) << "the frame's command buttons";
    EXPECT_TRUE(bar->Fonts()->isVisible());
    EXPECT_TRUE(bar->Height()->isVisible());
    EXPECT_TRUE(bar->rect().contains(bar->Height()->geometry()));
    const auto *overflow = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_TRUE(overflow);
    EXPECT_FALSE(overflow->isVisible());
}

} // namespace

// The Edit menu's Delete (the Delete key), Undo, ".Counter" and the toolbar's Add Text act on
// the job tree.
TEST_F(MainFrameTest, EditCommandsAndAddTextActOnTheTree)
{
    model::CKavelTree &tree = *m_doc.GetTreeView();
    testing_support::AddRecords(tree, {{model::NODE_ROOT, u"Root,S,,0,0.00"_qs},
                                       {model::NODE_DELAY, u"1"_qs},
                                       {model::NODE_LABEL, u"L1"_qs}});
    m_frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
    JobTreeView *view = m_frame->Tree();
    view->expandAll();
    view->setFocus();
    view->setCurrentIndex(tree.IndexOf(testing_support::FindEntry(tree, u"1"_qs)));
    EXPECT_TRUE(m_frame->Command(ID_EDIT_COUNTER_CMD)->isEnabled());
    EXPECT_TRUE(m_frame->Command(ID_EDIT_DELETE_CMD)->isEnabled());

    QTest::keyClick(view, Qt::Key_Delete);
    const model::TreeItem root = tree.FindTopLevelItem(model::NODE_ROOT);
    EXPECT_EQ(testing_support::DumpList(tree, tree.GetChildItem(root)), u"20:L1 ");
    EXPECT_TRUE(m_frame->Command(ID_EDIT_UNDO_CMD)->isEnabled());
    m_frame->Command(ID_EDIT_UNDO_CMD)->trigger();
    EXPECT_EQ(testing_support::DumpList(tree, tree.GetChildItem(root)), u"8:1 20:L1 ");

    m_frame->Command(ID_ADD_TEXT_CMD)->trigger();
    const model::TreeItem added = tree.GetNextSiblingItem(tree.GetNextSiblingItem(tree.GetChildItem(root)));
    ASSERT_NE(tree.GetItemNode(added), nullptr);
    EXPECT_EQ(tree.GetItemNode(added)->Type(), model::NODE_MARK_TEXT);
    EXPECT_TRUE(m_doc.IsModified());
}

// Every key of the editing commands, both keys where a command has two, reaches its command
// from the tree.
TEST_F(MainFrameTest, EditingKeysReachTheirCommands)
{
    model::CKavelTree &tree = *m_doc.GetTreeView();
    testing_support::AddRecords(tree, {{model::NODE_ROOT, u"Root,S,,0,0.00"_qs}, {model::NODE_DELAY, u"1"_qs}});
    const UiServices services(m_frame.get(), m_frame->Preview()); // the clipboard
    m_frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
    JobTreeView *view = m_frame->Tree();
    view->expandAll();
    view->setFocus();
    const struct {
        QKeySequence key;
        int command;
    } keys[] = {
        {QKeySequence(Qt::SHIFT | Qt::Key_Delete), ID_EDIT_CUT_CMD},   {QKeySequence(Qt::CTRL | Qt::Key_X), ID_EDIT_CUT_CMD},
        {QKeySequence(Qt::CTRL | Qt::Key_Insert), ID_EDIT_COPY_CMD},   {QKeySequence(Qt::CTRL | Qt::Key_C), ID_EDIT_COPY_CMD},
        {QKeySequence(Qt::CTRL | Qt::Key_V), ID_EDIT_PASTE_CMD},       {QKeySequence(Qt::SHIFT | Qt::Key_Insert), ID_EDIT_PASTE_CMD},
        {QKeySequence(Qt::Key_Delete), ID_EDIT_DELETE_CMD},
        {QKeySequence(Qt::ALT | Qt::Key_Backspace), ID_EDIT_UNDO_CMD}, {QKeySequence(Qt::CTRL | Qt::Key_Z), ID_EDIT_UNDO_CMD},
    };
    for (const auto &[key, command] : keys) {
        view->setCurrentIndex(tree.IndexOf(testing_support::FindEntry(tree, u"1"_qs)));
        if (command == ID_EDIT_UNDO_CMD)
            QTest::keyClick(view, Qt::Key_Delete); // a change to take back
        int triggered = 0;
        const QMetaObject::Connection counting =
            QObject::connect(m_frame->Command(command), &QAction::triggered, [&triggered] { ++triggered; });
        QTest::keySequence(view, key);
        QObject::disconnect(counting);
        EXPECT_EQ(triggered, 1) << key.toString().toStdString();
        // The entry comes back for the next key.
        if (testing_support::FindEntry(tree, u"1"_qs).IsNull())
            m_frame->Command(ID_EDIT_UNDO_CMD)->trigger();
        ASSERT_FALSE(testing_support::FindEntry(tree, u"1"_qs).IsNull()) << key.toString().toStdString();
    }
}

// A right click in the preview beside every mark opens the tree's menu without an entry: the
// insert commands insert at the end of the Root, and the commands on an entry are grayed.
TEST_F(MainFrameTest, RightClickInThePreviewOpensTheTreesMenu)
{
    model::CKavelTree &tree = *m_doc.GetTreeView();
    testing_support::AddRecords(tree, {{model::NODE_ROOT, u"Root,S,,0,0.00"_qs}, {model::NODE_LABEL, u"L1"_qs}});
    m_frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
    QWidget *preview = m_frame->Preview()->viewport();

    bool editEnabled = true;
    testing_support::OnNextPopup(m_frame.get(), [&](QMenu *menu) {
        editEnabled = testing_support::CommandAction(menu, model::ID_TREE_EDIT)->isEnabled();
        QAction *functions = testing_support::CommandAction(menu, model::ID_TREE_NEW_FUNCTION);
        testing_support::OnNextPopup(
            m_frame.get(),
            [](QMenu *submenu) {
                testing_support::ClickAction(submenu, testing_support::CommandAction(submenu, 2057));
            },
            menu);
        testing_support::ClickAction(menu, functions);
    });
    QTest::mouseClick(preview, Qt::RightButton, {}, QPoint(5, 5));

    EXPECT_FALSE(editEnabled);
    const model::TreeItem root = tree.FindTopLevelItem(model::NODE_ROOT);
    EXPECT_EQ(testing_support::DumpList(tree, tree.GetChildItem(root)), u"20:L1 8:0.1 ");
}

// The Delete key inside an in-place edit edits the text; it does not delete the node.
TEST_F(MainFrameTest, DeleteKeyInALabelEditStaysInTheEdit)
{
    model::CKavelTree &tree = *m_doc.GetTreeView();
    testing_support::AddRecords(tree, {{model::NODE_ROOT, u"Root,S,,0,0.00"_qs}, {model::NODE_LABEL, u"L1"_qs}});
    m_frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
    JobTreeView *view = m_frame->Tree();
    view->expandAll();
    const model::TreeItem label = testing_support::FindEntry(tree, u"L1"_qs);
    view->setCurrentIndex(tree.IndexOf(label));
    view->EditLabel(label);
    QLineEdit *editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = view->findChild<QLineEdit *>()) != nullptr; }));
    editor->setFocus();
    editor->setCursorPosition(0);
    QTest::keyClick(editor, Qt::Key_Delete);
    EXPECT_EQ(editor->text(), u"1");
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(tree.GetItemText(label), u"1"_qs);
}

#include "main_frame_test.moc"
