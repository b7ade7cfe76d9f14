// The main window as it opens on an 800 x 600 panel (the program's one screen here), in each
// language of the shipped file: inside the screen, with every pane of its status bar, every
// toolbar control and the message pane on the screen, and the part count whole.

#include "model/kavel_doc.h"
#include "model/program_messages.h"
#include "model/ui/language_ui.h"
#include "platform/process_settings.h"
#include "shell/frame_core.h"
#include "shell/ui/kavel_bar.h"
#include "shell/ui/kavel_status.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/say_bar.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/scoped_language.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <vector>

namespace {

using namespace shell;

class SmallScreenTest : public ::testing::TestWithParam<const char16_t *> {
protected:
    SmallScreenTest()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_folder.filePath("config"));
    }
    ~SmallScreenTest() override
    {
        m_frame.reset();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        platform::ResetProcessSettings();
    }

    // Opens the main window as the program does, its menus in the test's language.
    void open()
    {
        ASSERT_TRUE(m_language.loaded());
        ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 600));
        m_frame = std::make_unique<CMainFrame>(m_doc, m_folder.filePath("KAVELMARK.INI"), QString());
        int popup = 0;
        model::TranslateMenu(model::g_language, m_frame->menuBar(), &popup);
        m_frame->Open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen().contains(m_frame->frameGeometry()); }))
            << m_frame->frameGeometry().width() << " x " << m_frame->frameGeometry().height();
    }

    static QRect screen() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // Where `widget` is on the screen.
    static QRect onScreen(const QWidget &widget)
    {
        return QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size());
    }

    // True when `label` shows its text whole, as its font draws it, inside its frame.
    static bool showsWhole(const QLabel &label)
    {
        return QFontMetrics(label.font()).horizontalAdvance(label.text()) <= label.contentsRect().width();
    }

    testing_support::TempFolder m_folder;
    testing_support::RecordingDialogs m_dialogs;
    testing_support::ScopedLanguage m_language{QStringLiteral(KAVEL_RESOURCES), QString::fromUtf16(GetParam())};
    model::CKavelDoc m_doc;
    std::unique_ptr<CMainFrame> m_frame;
};

// The window opens inside the panel; its status bar shows every pane on the screen, side by
// side without overlapping, the message pane at least 100 pixels wide with its message whole.
TEST_P(SmallScreenTest, TheWindowOpensInsideThePanelWithEveryPaneOnIt)
{
    open();
    CKavelStatus *status = m_frame->StatusPanes();
    ASSERT_TRUE(status->isVisible());
    EXPECT_TRUE(screen().contains(onScreen(*status)));
    m_frame->Command(ID_FILE_CLOSE_DATAFILE)->trigger();
    status->SetPaneText(PANE_STATUS, u"Wait Trigger..."_qs);
    m_frame->Core().OnProgramMessage(model::MakeMessage(model::WM_USB_FAULT, 4, 9));
    QTest::qWait(0);
    EXPECT_EQ(status->PaneText(PANE_MESSAGE), u"Data file closed");
    for (int i = 0; i < PANE_COUNT_ALL; ++i) {
        const QLabel &pane = *status->Pane(i);
        SCOPED_TRACE(pane.text().toStdString());
        EXPECT_TRUE(pane.isVisible());
        EXPECT_TRUE(onScreen(*status).contains(onScreen(pane)));
        EXPECT_TRUE(showsWhole(pane));
        for (int j = 0; j < i; ++j)
            EXPECT_FALSE(onScreen(pane).intersects(onScreen(*status->Pane(j)))) << i << " and " << j;
    }
    EXPECT_GE(status->Pane(PANE_MESSAGE)->width(), 100);
    for (const int pane : {PANE_W, PANE_Z, PANE_XY})
        EXPECT_GE(status->Pane(pane)->width(), status->WidestTextWidth(pane)) << pane;

    // A jog button on the panel jogs: pressing it is taken by its pane.
    std::vector<int> pressed;
    QObject::connect(status, &CKavelStatus::panePressed, [&](int pane, bool) { pressed.push_back(pane); });
    QTest::mousePress(status->Pane(PANE_DN), Qt::LeftButton);
    QTest::mouseRelease(status->Pane(PANE_DN), Qt::LeftButton);
    EXPECT_EQ(pressed, std::vector<int>{PANE_DN});
}

// Every control of the toolbar and the say bar is on the screen, or reached through the
// toolbar's extension button, which is.
TEST_P(SmallScreenTest, EveryToolbarControlCanBeReached)
{
    open();
    CKavelBar *bar = m_frame->ToolBar();
    EXPECT_TRUE(screen().contains(onScreen(*m_frame->SayBar())));
    auto *extension = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
    if (extension && extension->isVisible()) {
        EXPECT_TRUE(screen().contains(onScreen(*extension)));
        QTest::mouseClick(extension, Qt::LeftButton);
    }
    const std::vector<QWidget *> controls{bar->findChild<QComboBox *>(), bar->Height(), bar->HeightUp(), bar->HeightDown()};
    for (QWidget *control : controls) {
        ASSERT_TRUE(control);
        SCOPED_TRACE(control->metaObject()->className());
        ASSERT_TRUE(QTest::qWaitFor([&] { return control->isVisible(); }));
        EXPECT_TRUE(screen().contains(onScreen(*control)));
    }
}

// The count pane shows the parts done of a quantity of 10000 and of 99999 whole.
TEST_P(SmallScreenTest, TheCountPaneShowsItsWholeText)
{
    open();
    const QLabel &count = *m_frame->StatusPanes()->Pane(PANE_COUNT);
    const struct {
        int quantity, done;
        const char16_t *text;
    } cases[] = {
        {10000, 73, u"   73 of 10000"},
        {10000, 10000, u"10000 of 10000"},
        {99999, 12345, u"12345 of 99999"},
        {99999, 99999, u"99999 of 99999"},
    };
    for (const auto &c : cases) {
        m_frame->Core().OnProgramMessage(model::MakeMessage(model::WM_CYCLE_COUNT, c.quantity, c.done));
        QTest::qWait(0);
        EXPECT_EQ(count.text(), QString::fromUtf16(c.text));
        EXPECT_TRUE(showsWhole(count)) << count.text().toStdString() << " in " << count.contentsRect().width();
        EXPECT_TRUE(screen().contains(onScreen(count)));
    }
}

// A tree width saved on a larger screen is fitted to the panel: the preview keeps its third of
// the splitter, on the screen.
TEST_P(SmallScreenTest, ATreeWidthSavedOnALargerScreenIsFittedToThePanel)
{
    QSettings(QSettings::IniFormat, QSettings::UserScope, u"Halvik"_qs, u"Kavelmark"_qs)
        .setValue(u"Init/Splitter"_qs, 1500);
    open();
    const auto *splitter = m_frame->findChild<QSplitter *>();
    ASSERT_TRUE(splitter);
    const QList<int> sizes = splitter->sizes();
    ASSERT_EQ(sizes.size(), 3);
    const int total = sizes[0] + sizes[1] + sizes[2];
    EXPECT_GT(sizes[0], 0);
    EXPECT_GE(sizes[2], total / 3) << sizes[0] << " " << sizes[2];
    const QWidget &preview = *splitter->widget(2);
    EXPECT_TRUE(screen().contains(onScreen(preview)));
}

INSTANTIATE_TEST_SUITE_P(Languages, SmallScreenTest, ::testing::Values(u"English", u"Deutsch"),
                         [](const auto &info) { return QString::fromUtf16(info.param).toStdString(); });

} // namespace
