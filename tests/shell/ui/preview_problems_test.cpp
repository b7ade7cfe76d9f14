// A job whose preview cannot draw a mark, opened in the main window with the program's own
// message boxes: the problem is shown once, after a paint and never inside one, the mark is
// marked in error, and the window goes on painting.

#include "geometry/graphic_node.h"
#include "geometry/stroke_units.h"
#include "geometry/ui/kavel_view.h"
#include "model/kavel_doc.h"
#include "model/node_types.h"
#include "platform/service.h"
#include "platform/ui/qt_user_dialogs.h"
#include "shell/ui/main_frame.h"
#include "tests/support/scoped_language.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

namespace {

// Answers every message box that opens, noting its text and whether the preview was painting
// when it came up; collects Qt's warnings of a paint inside a paint.
class BoxAnswerer : public QObject {
public:
    explicit BoxAnswerer(QWidget &preview) : m_preview(preview)
    {
        s_warnings.clear();
        m_previousHandler = qInstallMessageHandler(&BoxAnswerer::collect);
        m_preview.installEventFilter(this);
        connect(&m_timer, &QTimer::timeout, this, &BoxAnswerer::answer);
        m_timer.start(5);
    }
    ~BoxAnswerer() override
    {
        m_preview.removeEventFilter(this);
        qInstallMessageHandler(m_previousHandler);
    }

    QStringList m_texts;
    int m_insidePaint = 0;
    static inline QStringList s_warnings;

protected:
    // A paint of the preview is handed on from here, so that it is known to be under way.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != &m_preview || event->type() != QEvent::Paint || m_painting)
            return false;
        m_painting = true;
        m_preview.removeEventFilter(this);
        QCoreApplication::sendEvent(&m_preview, event);
        m_preview.installEventFilter(this);
        m_painting = false;
        return true;
    }

private:
    static void collect(QtMsgType, const QMessageLogContext &, const QString &text) { s_warnings << text; }

    void answer()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible())
                continue;
            m_texts << box->text();
            m_insidePaint += m_painting;
            box->button(QMessageBox::Ok)->click();
        }
    }

    QWidget &m_preview;
    QTimer m_timer;
    QtMessageHandler m_previousHandler = nullptr;
    bool m_painting = false;
};

class PreviewProblemsTest : public ::testing::Test {
protected:
    PreviewProblemsTest()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_folder.filePath("config"));
        m_frame = std::make_unique<shell::CMainFrame>(m_doc, m_folder.filePath("KAVELMARK.INI"), QString());
        m_frame->resize(1000, 700);
        m_dialogs.SetMainWindow(m_frame.get());
    }
    ~PreviewProblemsTest() override
    {
        m_frame.reset();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }

    // Paints the preview `times` times, letting the window handle its events after each.
    void paint(int times)
    {
        for (int i = 0; i < times; ++i) {
            m_frame->Preview()->viewport()->repaint();
            QApplication::processEvents();
        }
    }

    testing_support::TempFolder m_folder;
    testing_support::ScopedLanguage m_language{KAVEL_RESOURCES, "English"};
    platform::QtUserDialogs m_dialogs;
    platform::ServiceRegistration m_installed = platform::Service<platform::UserDialogs>::Lend(m_dialogs);
    platform::ServiceRegistration m_factory =
        platform::Service<model::GraphicNodeFactory>::Install(geometry::MakeGraphicNodeFactory());
    model::CKavelDoc m_doc;
    std::unique_ptr<shell::CMainFrame> m_frame;
};

// Marks and flow nodes the preview cannot draw or evaluate: each problem is shown once, after
// a paint and never inside one, however often the window paints.
TEST_F(PreviewProblemsTest, EachProblemIsShownOnceOutsideThePaint)
{
    const QString path = m_folder.filePath("problems.kvl");
    {
        model::CKavelDoc written;
        model::CKavelTree &tree = *written.GetTreeView();
        // 26 letters do not fit a 10 x 10 symbol.
        tree.AddNode({}, model::NODE_MARK_2D, u"10x10,ASCII,ABCDEFGHIJKLMNOPQRSTUVWXYZ,0.04,0.000,1.0,1.0,0.0,0.0,0.0,F,"_qs);
        tree.AddNode({}, model::NODE_MARK_LOGO, u"NoSuchLogo,1,1,1.0,1.0,0,0,0,0,"_qs);
        tree.AddNode({}, model::NODE_MARK_TEXT, u"NoSuchFont,A,0.2,1,1.0,2.0,0,0,0,0,Left,F,,0"_qs);
        tree.AddNode({}, model::NODE_MATRIX, u"(2,2,1.0,1.0,0"_qs);
        tree.AddNode({}, model::NODE_END, QString());
        tree.AddNode({}, model::NODE_IF, u"X,1+(2"_qs);
        tree.AddNode({}, model::NODE_END, QString());
        ASSERT_TRUE(written.OnSaveDocument(path));
    }
    m_frame->show();
    BoxAnswerer answerer(*m_frame->Preview()->viewport());
    ASSERT_TRUE(m_frame->OpenDocument(path));
    paint(100);

    EXPECT_EQ(answerer.m_texts.size(), 5) << answerer.m_texts.join(u'\n').toStdString();
    EXPECT_EQ(answerer.m_insidePaint, 0);
    EXPECT_TRUE(BoxAnswerer::s_warnings.filter(u"epaint"_qs).isEmpty())
        << BoxAnswerer::s_warnings.join(u'\n').toStdString();
    model::CKavelTree &tree = *m_doc.GetTreeView();
    const model::TreeItem symbol = tree.GetChildItem(tree.FindTopLevelItem(model::NODE_ROOT));
    ASSERT_NE(tree.GetItemNode(symbol), nullptr);
    for (model::TreeItem mark = symbol; tree.GetItemNode(mark)->Type() != model::NODE_IF;
         mark = tree.GetNextSiblingItem(mark)) {
        EXPECT_TRUE(tree.GetItemNode(mark)->HasError()) << tree.GetItemText(mark).toStdString();
        EXPECT_EQ(tree.GetItemImage(mark), model::kErrorImage) << tree.GetItemText(mark).toStdString();
    }
    EXPECT_TRUE(m_frame->isVisible());

    // An edit clears the symbol's error: its problem is shown once more, and again only once.
    tree.GetItemNode(symbol)->SetError(false);
    paint(100);
    EXPECT_EQ(answerer.m_texts.size(), 6);
    EXPECT_EQ(answerer.m_insidePaint, 0);
}

// Marks at the extremes of their numbers on a machine's field of 2 500 steps to the unit: a text
// turned 20 000 degrees and one on an arc of the most negative radius (the field runs Y the
// other way, so the radius is negated) are drawn; a symbol whose dots lie beyond what a mark's
// strokes hold and a path point beyond what a field's number holds are each reported once and
// marked in error.
TEST_F(PreviewProblemsTest, MarksAtTheExtremesOfTheirNumbersAreDrawnOrReportedOnce)
{
    const QString path = m_folder.filePath("extremes.kvl");
    {
        model::CKavelDoc written;
        model::CKavelTree &tree = *written.GetTreeView();
        tree.AddNode({}, model::NODE_MARK_TEXT, u"Simplex,Turned,0.2,1,1.0,2.0,0,0,20000,0,Left,F,,0"_qs);
        tree.AddNode({}, model::NODE_MARK_TEXT, u"Simplex,Bent,0.2,1,1.0,2.0,0,0,0,-32768,Center,F,,0"_qs);
        tree.AddNode({}, model::NODE_MARK_2D, u"32x32,ASCII,A,32767,0,1.0,1.0,0,0,0,F,"_qs);
        tree.AddNode({}, model::NODE_PATH_THRU, u"99999,1.0,0,0"_qs);
        ASSERT_TRUE(written.OnSaveDocument(path));
    }
    testing_support::ScopedWorkingDirectory runFolder{QStringLiteral(KAVEL_RUN_DIR)};
    m_doc.SetMachineGeometry({10000, 10000, 0, 0, 4 * 65536, -4 * 65536, 0, 0});
    m_frame->show();
    BoxAnswerer answerer(*m_frame->Preview()->viewport());
    ASSERT_TRUE(m_frame->OpenDocument(path));
    paint(20);

    ASSERT_EQ(answerer.m_texts.size(), 2);
    EXPECT_TRUE(answerer.m_texts[0].startsWith(u"The Data Matrix symbol is too large for a mark"_qs))
        << answerer.m_texts[0].toStdString();
    EXPECT_EQ(answerer.m_texts[1], geometry::UnheldNumberMessage(u"99999"_qs));
    EXPECT_EQ(answerer.m_insidePaint, 0);
    model::CKavelTree &tree = *m_doc.GetTreeView();
    const QList<bool> inError{false, false, true, true};
    model::TreeItem mark = tree.GetChildItem(tree.FindTopLevelItem(model::NODE_ROOT));
    for (const bool error : inError) {
        ASSERT_NE(tree.GetItemNode(mark), nullptr);
        EXPECT_EQ(tree.GetItemNode(mark)->HasError(), error) << tree.GetItemText(mark).toStdString();
        mark = tree.GetNextSiblingItem(mark);
    }
    EXPECT_TRUE(m_frame->isVisible());
}

} // namespace
