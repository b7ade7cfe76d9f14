// The graphic nodes' edit dialogs, worked with real key and mouse events: each node's parameter
// string is read into its dialog, edited and written back with all of its fields.
#include "geometry/ui/mark_dialogs.h"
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
#include <QTimer>

#include <functional>

namespace {

using namespace model;
using namespace testing_support;

class MarkDialogs : public ::testing::Test {
protected:
    // Runs the node's edit; `act` works on the open dialog, which is then closed with OK (id 1)
    // or Cancel (id 2).
    bool edit(CItem &node, const std::function<void(QDialog &)> &act, bool ok = true)
    {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen = true;
            act(*dialog);
            Click(*dialog, ok ? 1 : 2);
        });
        const bool result = node.Edit(nullptr);
        EXPECT_TRUE(seen);
        return result;
    }

    ScopedLanguage m_language{QStringLiteral(KAVEL_RESOURCES), QStringLiteral("English")};
    ScopedWorkingDirectory m_workingDirectory{QStringLiteral(KAVEL_RUN_DIR)};
    RecordingDialogs m_dialogs;
    geometry::ui::MarkDialogsEditor m_editor;
    platform::ServiceRegistration m_installed = platform::Service<MarkEditor>::Lend(m_editor);
};

TEST_F(MarkDialogs, MarkTextShowsItsFieldsAndWritesAllFifteen)
{
    CKavelDoc doc;
    doc.SetMachineGeometry({1000, 1000, 0, 0, 0x10000, 0x10000, 0, 0});
    CMarkText node(CMarkText::GetDefaultParams(doc));
    node.SetError(true);
    EXPECT_TRUE(edit(node, [](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), u"Mark Text"_qs);
        EXPECT_EQ(TextOf(d, 1008), u"Simplex"_qs);
        EXPECT_GT(WithId<QComboBox>(d, 1008)->findText(u"Simplex"_qs), -1); // the fonts in the qz folder
        EXPECT_EQ(TextOf(d, 1004), u"abc"_qs);
        EXPECT_EQ(TextOf(d, 1006), u"0.25"_qs);
        EXPECT_EQ(TextOf(d, 1019), u"0.050"_qs);
        EXPECT_EQ(TextOf(d, 1007), u"Left"_qs);
        EXPECT_TRUE(Checked(d, 2156));
        EXPECT_FALSE(Checked(d, 1160));
        EXPECT_EQ(WithId<QWidget>(d, 1004)->toolTipDuration(), 30000);
    }));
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
    EXPECT_EQ(node.GetText(), u"Duplex,@LOT,0.5,0.8,1.25,2.5,90,-0.1,30,4,Arc,P,Lot number,0.3,Y"_qs);

    // Cancel keeps everything; a No Mark of "Y" ticks the box, anything else leaves it clear.
    EXPECT_FALSE(edit(node, [](QDialog &d) {
        EXPECT_TRUE(Checked(d, 1160));
        EXPECT_TRUE(Checked(d, 2161));
        Type(d, 1004, u"changed"_qs);
    }, false));
    EXPECT_EQ(node.GetText(), u"Duplex,@LOT,0.5,0.8,1.25,2.5,90,-0.1,30,4,Arc,P,Lot number,0.3,Y"_qs);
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

} // namespace
