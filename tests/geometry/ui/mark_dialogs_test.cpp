// The graphic nodes' edit dialogs, worked with real key and mouse events: each node's parameter
// string is read into its dialog, edited and written back with all of its fields.
#include "geometry/ui/align_button.h"
#include "geometry/ui/kavel_view.h"
#include "geometry/ui/mark_dialogs.h"
#include "geometry/ui/ruler_wnd.h"
#include "model/fields.h"
#include "model/kavel_doc.h"
#include "model/mark_nodes.h"
#include "platform/service.h"
#include "tests/support/dialog_controls.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/scoped_language.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace model;
using namespace testing_support;

// Members are built in order: English texts, the run folder as working directory so the qz fonts
// are found, recorded dialogs, and then m_editor lent as the MarkEditor service.
class MarkDialogs : public ::testing::Test {
protected:
    // Runs the node's edit; `act` works on the open dialog, which is then closed with OK (id 1)
    // or Cancel (id 2).
    bool edit(CItem &node, const std::function<void(QDialog &)> &act, bool ok = true)
    {
        bool seen = false;
        // A zero timer fires once Edit's modal loop is running. It finds the active modal dialog,
        // runs `act`, and closes the dialog by clicking button 1 or 2. If no dialog is modal,
        // `seen` stays false.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen = true;
            act(*dialog);
            Click(*dialog, ok ? 1 : 2);
        });
        // Edit returns only after the dialog closes: true for OK, false for Cancel, as the Cancel
        // case below expects.
        const bool result = node.Edit(nullptr);
        EXPECT_TRUE(seen);
        return result;
    }

    ScopedLanguage m_language{QStringLiteral(KAVEL_RESOURCES), QStringLiteral("English")};
    ScopedWorkingDirectory m_workingDirectory{QStringLiteral(KAVEL_RUN_DIR)};
    RecordingDialogs m_dialogs;
    geometry::ui::MarkDialogsEditor m_editor;
    // This registration is declared after m_editor, so it is destroyed before the editor it lends.
    platform::ServiceRegistration m_installed = platform::Service<MarkEditor>::Lend(m_editor);
};

TEST_F(MarkDialogs, MarkTextShowsItsFieldsAndWritesAllFifteen)
{
    CKavelDoc doc;
    doc.SetMachineGeometry({1000, 1000, 0, 0, 0x10000, 0x10000, 0, 0});
    CMarkText node(CMarkText::GetDefaultParams(doc));
    // Closing with OK clears the error flag that is set here.
    node.SetError(true);
    EXPECT_TRUE(edit(node, [](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), u"Mark Text"_qs);
        EXPECT_EQ(TextOf(d, 1008), u"Simplex"_qs);
        // The font list is filled from the qz folder under the run directory, which is why the
        // working directory is set.
        EXPECT_GT(WithId<QComboBox>(d, 1008)->findText(u"Simplex"_qs), -1); // the fonts in the qz folder
        EXPECT_EQ(TextOf(d, 1004), u"abc"_qs);
        EXPECT_EQ(TextOf(d, 1006), u"0.25"_qs);
        EXPECT_EQ(TextOf(d, 1019), u"0.050"_qs);
        EXPECT_EQ(TextOf(d, 1007), u"Left"_qs);
        EXPECT_TRUE(Checked(d, 2156));
        EXPECT_FALSE(Checked(d, 1160));
        EXPECT_EQ(WithId<QWidget>(d, 1004)->toolTipDuration(), 30000);
    }));
    // The defaults are written back as fifteen comma fields. The last field is empty because box
    // 1160 is unticked.
    EXPECT_EQ(node.GetText(), u"Simplex,abc,0.25,1.0,0.050,0.050,0.0,0.0,0.0,0.0,Left,F,,0.0,"_qs);
    EXPECT_FALSE(node.HasError());

    EXPECT_TRUE(edit(node, [](QDialog &d) {
        Type(d, 1008, u"Duplex"_qs);
        Type(d, 1004, u"@LOT"_qs);
        Type(d, 1006, u"0.5"_qs);
        Type(d, 1005, u"0.8"_qs);
        Type(d, 1019, u"1.25"_qs);
        Type(d, 1018, u"2.5"_qs);
        Type(d, 1016, u"90"_qs);
        Type(d, 1017, u"-0.1"_qs);
        Type(d, 1020, u"30"_qs);
        Type(d, 1028, u"4"_qs);
        Type(d, 1007, u"Arc"_qs);
        Click(d, 2161);
        Type(d, 1027, u"Lot number"_qs);
        Type(d, 1021, u"0.3"_qs);
        Click(d, 1160);
    }));
    // Each typed value is stored verbatim, so "90" stays "90". Button 2161 gives source letter P,
    // and ticking 1160 writes Y last.
    EXPECT_EQ(node.GetText(), u"Duplex,@LOT,0.5,0.8,1.25,2.5,90,-0.1,30,4,Arc,P,Lot number,0.3,Y"_qs);

    // Cancel keeps everything; a No Mark of "Y" ticks the box, anything else leaves it clear.
    EXPECT_FALSE(edit(node, [](QDialog &d) {
        EXPECT_TRUE(Checked(d, 1160));
        EXPECT_TRUE(Checked(d, 2161));
        Type(d, 1004, u"changed"_qs);
    }, false));
    EXPECT_EQ(node.GetText(), u"Duplex,@LOT,0.5,0.8,1.25,2.5,90,-0.1,30,4,Arc,P,Lot number,0.3,Y"_qs);
    // A lowercase y does not tick No Mark. Source Q has no button, 'z' is shown as "Z Slope", and
    // the unknown font F is kept as typed. After OK these become Z Slope, F and an empty last
    // field.
    CMarkText odd(u"F,A,1,1,0,0,0,0,0,0,z,Q,,0,y"_qs);
    EXPECT_TRUE(edit(odd, [](QDialog &d) {
        EXPECT_FALSE(Checked(d, 1160));
        EXPECT_TRUE(Checked(d, 2156)); // an unknown source shows as Fixed
        EXPECT_EQ(TextOf(d, 1007), u"Z Slope"_qs);
        EXPECT_EQ(TextOf(d, 1008), u"F"_qs); // no font of that name: the text as it is
    }));
    EXPECT_EQ(odd.GetText(), u"F,A,1,1,0,0,0,0,0,0,Z Slope,F,,0,"_qs);
}

TEST_F(MarkDialogs, DateCodeSourceStoresTheCodeAsOfOk)
{
    const struct {
        const char16_t *format;
        const char16_t *text;
    } cases[] = {{u"@L@O@T", u"LOT"}, {u"", u""}};
    for (const auto &c : cases) {
        CMarkText node(u"Simplex,typed,1,1,0,0,0,0,0,0,L,F,"_qs + QString::fromUtf16(c.format) + u",0"_qs);
        // Button 2158 selects the date-code source. On OK, field 1 is replaced by the code built
        // from the format, and field 11 becomes T.
        EXPECT_TRUE(edit(node, [](QDialog &d) { Click(d, 2158); }));
        EXPECT_EQ(GetField(node.GetText(), 1), QString::fromUtf16(c.text));
        EXPECT_EQ(GetField(node.GetText(), 11), u"T"_qs);
    }
}

TEST_F(MarkDialogs, MarkLogoEditsNineFieldsAndItsNoMark)
{
    CMarkLogo node(u"Star,1.0,1.0,0.1,0.2,0.0,0.0,0.0,0.0,Y"_qs);
    EXPECT_TRUE(edit(node, [](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), u"Mark Logo"_qs);
        EXPECT_EQ(TextOf(d, 1008), u"Star"_qs);
        EXPECT_TRUE(Checked(d, 1160));
        Type(d, 1006, u"2.0"_qs);
        Type(d, 1005, u"0.5"_qs);
        Type(d, 1019, u"3"_qs);
        Type(d, 1018, u"4"_qs);
        Type(d, 1016, u"5"_qs);
        Type(d, 1017, u"6"_qs);
        Type(d, 1020, u"7"_qs);
        Type(d, 1028, u"8"_qs);
        Click(d, 1160);
    }));
    // Unticking No Mark writes an empty tenth field; the trailing comma keeps the count at ten.
    EXPECT_EQ(node.GetText(), u"Star,2.0,0.5,3,4,5,6,7,8,"_qs);
    EXPECT_EQ(CountFields(node.GetText()), 10);
}

TEST_F(MarkDialogs, Mark2dTakesTheListItemsAndTheSourceLetter)
{
    CMark2d node(QString::fromUtf16(FindNodeKind(NODE_MARK_2D)->defaultText));
    EXPECT_TRUE(edit(node, [](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), u"Mark 2D Matrix"_qs);
        EXPECT_EQ(TextOf(d, 1141), u"Auto"_qs);
        EXPECT_EQ(TextOf(d, 1142), u"BEST"_qs);
        EXPECT_EQ(TextOf(d, 1143), u"0.04"_qs);
        EXPECT_EQ(TextOf(d, 2157), u"Increment"_qs);
    }));
    EXPECT_EQ(node.GetText(), u"Auto,BEST,abc,0.04,0.000,1.0,1.0,0.0,0.0,0.0,F,"_qs);

    EXPECT_TRUE(edit(node, [](QDialog &d) {
        Type(d, 1141, u"16x48"_qs);
        Type(d, 1142, u"C40"_qs);
        Type(d, 1004, u"SN^M1"_qs);
        Type(d, 1143, u"0.05"_qs);
        Type(d, 1144, u"0.01"_qs);
        Type(d, 1019, u"1"_qs);
        Type(d, 1018, u"2"_qs);
        Type(d, 1016, u"3"_qs);
        Type(d, 1017, u"4"_qs);
        Type(d, 1020, u"5"_qs);
        // Button 2254 selects source letter S, and 1027 then holds the text written last.
        Click(d, 2254);
        Type(d, 1027, u"%s"_qs);
    }));
    EXPECT_EQ(node.GetText(), u"16x48,C40,SN^M1,0.05,0.01,1,2,3,4,5,S,%s"_qs);

    // A source without a button of its own shows as Fixed and is saved as 'F'.
    CMark2d odd(u"12x,a,x,1,0,0,0,0,0,0,X,"_qs);
    EXPECT_TRUE(edit(odd, [](QDialog &d) {
        EXPECT_TRUE(Checked(d, 2156));
        EXPECT_EQ(TextOf(d, 1141), u"12x12"_qs);
        EXPECT_EQ(TextOf(d, 1142), u"ASCII"_qs);
    }));
    EXPECT_EQ(odd.GetText(), u"12x12,ASCII,x,1,0,0,0,0,0,0,F,"_qs);
}

TEST_F(MarkDialogs, PathThruEditsItsFourFields)
{
    // The text has only two fields; the typed angle and -2 fill the third and fourth.
    CPathThru node(u"0.1,0.2"_qs);
    EXPECT_TRUE(edit(node, [](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), u"Path Thru"_qs);
        EXPECT_EQ(TextOf(d, 1018), u"0.1"_qs);
        EXPECT_EQ(TextOf(d, 1015), u"0.2"_qs);
        Type(d, 1017, u"45"_qs);
        Type(d, 1016, u"-2"_qs);
    }));
    EXPECT_EQ(node.GetText(), u"0.1,0.2,45,-2"_qs);
}

// The align button of each mark dialog, with the job view of a 4.0 x -4.0 field whose 2000
// steps fill 400 pixels: the dialog waits while the operator drags the head to a point in the
// view, and the X and Y edits then hold that point.
class MarkDialogPicks : public MarkDialogs {
protected:
    // Here 2000 steps across a 4-unit field fill 400 pixels: 5 steps per pixel and 500 steps per
    // unit. The head mover records each move and always accepts it.
    MarkDialogPicks()
    {
        m_doc.SetMachineGeometry({2000, 2000, 0, 0, 4 * 0x10000, -4 * 0x10000, 0, 0});
        m_view = new geometry::ui::CKavelView(m_doc);
        m_pane.reset(m_view->Pane());
        m_pane->show();
        // The ruler strip is added to each side so that the client area itself is 400 x 400.
        m_pane->resize(400 + m_view->Ruler()->StripWidth(), 400 + m_view->Ruler()->StripWidth());
        m_view->ZoomReset();
        m_view->SetHeadMover([this](int x, int y, int, int, bool stop) {
            m_moves.push_back({QPoint(x, y), stop});
            return true;
        });
        // The picking editor knows the view. Its registration is made after the base fixture's
        // m_installed, because base members are built first.
        m_pickingEditor = std::make_unique<geometry::ui::MarkDialogsEditor>(m_view);
        m_pickingInstalled = platform::Service<MarkEditor>::Lend(*m_pickingEditor);
    }

    // Presses the align button of the open dialog; the operator lets go of the mouse over
    // the view's client point `release`.
    void pick(QDialog &dialog, QPoint release)
    {
        auto *button = WithId<geometry::ui::CAlignBtn>(dialog, geometry::ui::CAlignBtn::kControlId);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        bool waited = false;
        // The zero timer fires while the pick waits. Something must be grabbing the mouse, and the
        // dialog must still be the visible modal one. The release goes to the grabber at the view
        // point's global position, mapped into the grabber's coordinates.
        QTimer::singleShot(0, [&] {
            QWidget *grabber = QWidget::mouseGrabber();
            ASSERT_NE(grabber, nullptr);
            waited = dialog.isVisible() && QApplication::activeModalWidget() == &dialog;
            const QPoint global = m_view->viewport()->mapToGlobal(release);
            QMouseEvent up(QEvent::MouseButtonRelease, QPointF(grabber->mapFromGlobal(global)), QPointF(global),
                           Qt::LeftButton, {}, Qt::NoModifier);
            QApplication::sendEvent(grabber, &up);
        });
        QTest::mousePress(button, Qt::LeftButton);
        QTest::mouseRelease(button, Qt::LeftButton);
        EXPECT_TRUE(waited);
    }

    CKavelDoc m_doc;
    geometry::ui::CKavelView *m_view = nullptr;
    std::unique_ptr<QWidget> m_pane;
    std::vector<std::pair<QPoint, bool>> m_moves;
    // This is declared before m_pickingInstalled, so the registration is destroyed first and never
    // outlives the editor.
    std::unique_ptr<geometry::ui::MarkDialogsEditor> m_pickingEditor;
    platform::ServiceRegistration m_pickingInstalled;
};

TEST_F(MarkDialogPicks, EachMarkDialogPicksItsXAndYInTheJobView)
{
    const struct {
        int type;
        const char16_t *text;
        // The X and Y edit ids differ by kind: Path Thru uses 1018 and 1015 where the marks use
        // 1019 and 1018.
        int xEdit, yEdit;
        const char16_t *picked;
    } kinds[] = {
        {NODE_MARK_TEXT, u"Simplex,abc,0.25,1.0,1.0,2.0,0.0,0.0,0.0,0.0,Left,F,,0.0,",
         1019, 1018, u"Simplex,abc,0.25,1.0,3.000,1.000,0.0,0.0,0.0,0.0,Left,F,,0.0,"},
        {NODE_MARK_LOGO, u"Star,1.0,1.0,1.0,2.0,0.0,0.0,0.0,0.0,", 1019, 1018, u"Star,1.0,1.0,3.000,1.000,0.0,0.0,0.0,0.0,"},
        {NODE_MARK_2D, u"Auto,BEST,abc,0.04,0.000,1.0,2.0,0.0,0.0,0.0,F,", 1019, 1018,
         u"Auto,BEST,abc,0.04,0.000,3.000,1.000,0.0,0.0,0.0,F,"},
        {NODE_PATH_THRU, u"1.0,2.0,0.0,0.0", 1018, 1015, u"3.000,1.000,0.0,0.0"},
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.type);
        m_moves.clear();
        const std::unique_ptr<CItem> node = CreateNode(kind.type, QString::fromUtf16(kind.text));
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(edit(*node, [&](QDialog &d) {
            // Machine (1500, 500) is the point (3.0, 1.0).
            pick(d, m_doc.MachineToView({1500, 500}, true));
            EXPECT_EQ(TextOf(d, kind.xEdit), u"3.000"_qs);
            EXPECT_EQ(TextOf(d, kind.yEdit), u"1.000"_qs);
        }));
        EXPECT_EQ(node->GetText(), QString::fromUtf16(kind.picked));
        // A pick sends exactly one move, a stopping one, to the picked machine point.
        EXPECT_EQ(m_moves, (std::vector<std::pair<QPoint, bool>>{{QPoint(1500, 500), true}}));
    }
}

TEST_F(MarkDialogs, WithoutAJobViewTheAlignButtonIsOff)
{
    CPathThru node(u"0.1,0.2,0,0"_qs);
    // The base fixture's editor has no view, so there is nothing to pick in and the align button
    // is disabled.
    EXPECT_TRUE(edit(node, [](QDialog &d) {
        auto *button = WithId<geometry::ui::CAlignBtn>(d, geometry::ui::CAlignBtn::kControlId);
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->isEnabled());
    }));
}

} // namespace
