/*
 * Exercises the comma-separated parameter strings of the mark and path-point nodes. The tests
 * cover defaults built from the document's insert point, single fields rewritten through the CSeq
 * setters, positions read back in machine steps, rotation stepping, the alignment slope, prompts
 * and tree names. Positions convert between steps and units through the document's machine
 * geometry, which the fixture sets so that 250 steps read and write as 0.250. The last test checks
 * how a field's text is matched against the sorted choice lists.
 */
#include "model/fields.h"
#include "model/kavel_doc.h"
#include "model/mark_nodes.h"
#include "model/node_types.h"
#include "tests/model/fixed_one.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace model;
using testing_support::kFixedOne;

// 1000 steps to 1.0 on every axis; the insert point starts at (50, 50).
class MarkNodesTest : public testing::Test {
protected:
    MarkNodesTest() { m_doc.SetMachineGeometry({1000, 1000, 3600, 1000, kFixedOne, kFixedOne, 360 * kFixedOne, kFixedOne}); }

    CKavelDoc m_doc;
};

TEST_F(MarkNodesTest, NewMarksTakeTheDocumentsInsertPointFontAndHeight)
{
    m_doc.NextInsertPoint(); // (100, 108)
    // The default text mark has 14 fields. The insert point (100, 108) is written in units with
    // three decimals, as 0.100 and 0.108.
    EXPECT_EQ(CMarkText::GetDefaultParams(m_doc), u"Simplex,abc,0.25,1.0,0.100,0.108,0.0,0.0,0.0,0.0,L,F,,0.0"_qs);
    EXPECT_EQ(CPathThru::GetDefaultParams(m_doc), u"0.100,0.108,0.0,0.0"_qs);
    EXPECT_EQ(CountFields(CMarkText::GetDefaultParams(m_doc)), 14);
}

// Every rewrite keeps all of the kind's fields, however few the string held, and changes only
// its own.
TEST_F(MarkNodesTest, RewritesKeepEveryFieldAndChangeOnlyTheirOwn)
{
    // A full text mark has 14 fields, and any text-mark setter returns it with a 15th, empty
    // field. A short string such as "F,ABC" is padded out to that same count.
    const QString text = u"Simplex,abc,0.25,1.0,0.100,0.108,0.0,0.0,0.0,0.0,L,F,,0.0"_qs;
    // A 2D mark keeps exactly its 12 fields: the data is the third field, and position, W and Z
    // are the sixth to ninth.
    const QString code = u"AUTO,BEST,abc,0.04,0.000,1.0,1.0,0.0,0.0,0.0,F,fmt"_qs;
    // Each case names the type to build, the starting text, the change to make and the text
    // expected after it. Positions go through the document, so {250, 500} steps become 0.250,0.500
    // and {1, 2} become 0.001,0.002. The third argument of SetPositionJustify picks the letter: 5
    // leaves L, 0 gives C and -3 gives R.
    const struct {
        int type;
        QString text;
        std::function<void(CSeq &, CKavelDoc &)> change;
        QString expected;
    } cases[] = {
        {NODE_MARK_TEXT, u"F,ABC"_qs, [](CSeq &n, CKavelDoc &) { n.SetHeight(u"0.5"_qs); },
         u"F,ABC,0.5,,,,,,,,,,,,"_qs},
        {NODE_MARK_TEXT, text, [](CSeq &n, CKavelDoc &) { n.SetFont(u"Duplex"_qs); },
         u"Duplex,abc,0.25,1.0,0.100,0.108,0.0,0.0,0.0,0.0,L,F,,0.0,"_qs},
        {NODE_MARK_TEXT, text, [](CSeq &n, CKavelDoc &) { n.SetDataText(u"LOT 7"_qs); },
         u"Simplex,LOT 7,0.25,1.0,0.100,0.108,0.0,0.0,0.0,0.0,L,F,,0.0,"_qs},
        {NODE_MARK_TEXT, text, [](CSeq &n, CKavelDoc &) { n.SetW(u"90"_qs); n.SetZ(u"-1"_qs); },
         u"Simplex,abc,0.25,1.0,0.100,0.108,90,-1,0.0,0.0,L,F,,0.0,"_qs},
        {NODE_MARK_TEXT, text, [](CSeq &n, CKavelDoc &d) { n.SetPosition(&d, {250, 500}); },
         u"Simplex,abc,0.25,1.0,0.250,0.500,0.0,0.0,0.0,0.0,L,F,,0.0,"_qs},
        {NODE_MARK_TEXT, text, [](CSeq &n, CKavelDoc &d) { n.SetPositionJustify(&d, {1, 2}, 5); },
         u"Simplex,abc,0.25,1.0,0.001,0.002,0.0,0.0,0.0,0.0,L,F,,0.0,"_qs},
        {NODE_MARK_TEXT, text, [](CSeq &n, CKavelDoc &d) { n.SetPositionJustify(&d, {1, 2}, 0); },
         u"Simplex,abc,0.25,1.0,0.001,0.002,0.0,0.0,0.0,0.0,C,F,,0.0,"_qs},
        {NODE_MARK_TEXT, text, [](CSeq &n, CKavelDoc &d) { n.SetPositionJustify(&d, {1, 2}, -3); },
         u"Simplex,abc,0.25,1.0,0.001,0.002,0.0,0.0,0.0,0.0,R,F,,0.0,"_qs},
        {NODE_MARK_LOGO, u"Star,1.0"_qs, [](CSeq &n, CKavelDoc &) { n.SetW(u"5"_qs); },
         u"Star,1.0,,,,5,,,,"_qs},
        // A logo has no font, height, data or justification.
        {NODE_MARK_LOGO, u"Star,1.0"_qs,
         [](CSeq &n, CKavelDoc &d) {
             // None of these fields exists on a logo, so its short string is not padded at all.
             // Only a setter for a field the logo has, such as SetW, pads it out to ten fields.
             n.SetFont(u"Duplex"_qs);
             n.SetHeight(u"9"_qs);
             n.SetDataText(u"x"_qs);
             n.SetPositionJustify(&d, {1, 2}, 0);
         },
         u"Star,1.0"_qs},
        {NODE_MARK_LOGO, u"Star,1.0,1.0,0.1,0.1,0.0,0.0,0.0,0.0,Y"_qs,
         [](CSeq &n, CKavelDoc &d) { n.SetPosition(&d, {7, 8}); }, u"Star,1.0,1.0,0.007,0.008,0.0,0.0,0.0,0.0,Y"_qs},
        {NODE_MARK_2D, code, [](CSeq &n, CKavelDoc &) { n.SetDataText(u"xyz"_qs); },
         u"AUTO,BEST,xyz,0.04,0.000,1.0,1.0,0.0,0.0,0.0,F,fmt"_qs},
        // The label typed in the tree is the data alone.
        {NODE_MARK_2D, code, [](CSeq &n, CKavelDoc &) { n.SetLabel(u"LOT 7"_qs); },
         u"AUTO,BEST,LOT 7,0.04,0.000,1.0,1.0,0.0,0.0,0.0,F,fmt"_qs},
        {NODE_MARK_2D, code, [](CSeq &n, CKavelDoc &d) { n.SetPosition(&d, {7, 8}); n.SetW(u"1"_qs); n.SetZ(u"2"_qs); },
         u"AUTO,BEST,abc,0.04,0.000,0.007,0.008,1,2,0.0,F,fmt"_qs},
        {NODE_PATH_THRU, u"0.1"_qs, [](CSeq &n, CKavelDoc &) { n.SetW(u"45"_qs); }, u"0.1,,45,"_qs},
        // A path point has no rotation and keeps its place when pasted.
        {NODE_PATH_THRU, u"0.1,0.2,0.0,0.0"_qs,
         [](CSeq &n, CKavelDoc &d) {
             // Neither the rotation step nor the position setter changes the path point's text.
             n.RotateStep(false);
             n.SetPosition(&d, {7, 8});
         },
         u"0.1,0.2,0.0,0.0"_qs},
    };
    for (const auto &c : cases) {
        // The factory picks the class from the type code, so each setter runs on the class that
        // code selects.
        const std::unique_ptr<CItem> item = CreateNode(c.type, c.text);
        CSeq *node = AsSeqNode(item.get());
        ASSERT_NE(node, nullptr);
        // The document is passed in because the position setters convert steps through its
        // geometry.
        c.change(*node, m_doc);
        EXPECT_EQ(node->GetText(), c.expected) << c.type << ' ' << c.text.toStdString();
    }
}

TEST_F(MarkNodesTest, PositionIsReadInSteps)
{
    QPoint point;
    // The position is the fifth and sixth fields of a text mark, the fourth and fifth of a logo
    // and the sixth and seventh of a 2D mark. In each case 0.25 reads as 250 steps.
    EXPECT_TRUE(CMarkText(u"F,A,1,1,0.25,0.5"_qs).GetPosition(&m_doc, point));
    EXPECT_EQ(point, QPoint(250, 500));
    EXPECT_TRUE(CMarkLogo(u"L,1,1,0.25,0.5"_qs).GetPosition(&m_doc, point));
    EXPECT_EQ(point, QPoint(250, 500));
    EXPECT_TRUE(CMark2d(u"A,B,c,0.04,0,0.25,0.5"_qs).GetPosition(&m_doc, point));
    EXPECT_EQ(point, QPoint(250, 500));
    // A path point reports no position, even though its fields hold numbers.
    EXPECT_FALSE(CPathThru(u"0.25,0.5"_qs).GetPosition(&m_doc, point));
}

// Each step adds or subtracts 15 degrees, wraps by 360 keeping the sign of the sum, and writes one
// decimal. For example 350+15=365 gives 5.0, -355-15=-370 gives -10.0, and an empty field counts
// as 0.
TEST(MarkRotation, StepsBy15DegreesKeepingTheSign)
{
    const struct {
        const char16_t *rotation;
        bool backward;
        const char16_t *expected;
    } cases[] = {
        {u"350.0", false, u"5.0"}, {u"-10.0", false, u"5.0"},   {u"0.0", true, u"-15.0"},
        {u"10.0", true, u"-5.0"},  {u"-355.0", true, u"-10.0"}, {u"", false, u"15.0"},
    };
    for (const auto &c : cases) {
        const QString rotation = QString::fromUtf16(c.rotation);
        CMarkText text(u"F,A,1,1,0,0,0,0,"_qs + rotation);
        // Only the text mark's return value is checked; the logo and 2D marks are checked on their
        // rewritten text alone.
        EXPECT_TRUE(text.RotateStep(c.backward));
        EXPECT_EQ(GetField(text.GetText(), TEXT_FIELD_ROTATE), QString::fromUtf16(c.expected)) << QString::fromUtf16(c.rotation).toStdString();
        CMarkLogo logo(u"L,1,1,0,0,0,0,"_qs + rotation);
        logo.RotateStep(c.backward);
        EXPECT_EQ(GetField(logo.GetText(), LOGO_FIELD_ROTATE), QString::fromUtf16(c.expected)) << QString::fromUtf16(c.rotation).toStdString();
        CMark2d code(u"A,B,c,1,0,0,0,0,0,"_qs + rotation + u",F,fmt"_qs);
        code.RotateStep(c.backward);
        EXPECT_EQ(code.GetText(), u"A,B,c,1,0,0,0,0,0,"_qs + QString::fromUtf16(c.expected) + u",F,fmt"_qs);
    }
}

TEST(MarkRotation, SlopeForTheAlignCommand)
{
    // Rotations 90, 135 and 225 give slopes 0, 1 and -1. Rotations 0, 180 and -45 report no slope.
    const struct {
        const char16_t *rotation;
        bool found;
        double slope;
    } cases[] = {
        {u"90", true, 0.0}, {u"225", true, -1.0}, {u"0", false, 0}, {u"180", false, 0}, {u"-45", false, 0},
        {u"135", true, 1.0},
    };
    for (const auto &c : cases) {
        // The sentinel 99.0 shows that the output is left untouched whenever no slope is found.
        double slope = 99.0;
        CMarkText text(u"F,A,1,1,0,0,0,0,"_qs + QString::fromUtf16(c.rotation));
        EXPECT_EQ(text.GetRotationSlope(slope), c.found) << QString::fromUtf16(c.rotation).toStdString();
        EXPECT_NEAR(slope, c.found ? c.slope : 99.0, 1e-6) << QString::fromUtf16(c.rotation).toStdString();
    }
    // A logo evaluates its rotation as an expression; a text reads the leading number only.
    double slope = 0;
    EXPECT_TRUE(CMarkLogo(u"L,1,1,0,0,0,0,45+45"_qs).GetRotationSlope(slope));
    EXPECT_NEAR(slope, 0.0, 1e-6);
    // The text reads only 45, which gives the same slope as 225 above.
    EXPECT_TRUE(CMarkText(u"F,A,1,1,0,0,0,0,45+45"_qs).GetRotationSlope(slope));
    EXPECT_NEAR(slope, -1.0, 1e-6);
}

TEST(MarkPrompt, OnlyThePromptSourceAsks)
{
    QString label = u"-"_qs, value = u"-"_qs;
    // Only the source letter P asks. The label then comes from the field after it and the value
    // from the data field; otherwise both outputs keep their old contents.
    EXPECT_FALSE(CMarkText(u"F,abc,1,1,0,0,0,0,0,0,L,F,Lot"_qs).GetPrompt(label, value));
    EXPECT_EQ(label, u"-"_qs);
    EXPECT_TRUE(CMarkText(u"F,abc,1,1,0,0,0,0,0,0,L,P,Lot"_qs).GetPrompt(label, value));
    EXPECT_EQ(label, u"Lot"_qs);
    EXPECT_EQ(value, u"abc"_qs);
    EXPECT_TRUE(CMark2d(u"A,B,xyz,1,0,0,0,0,0,0,P,Serial"_qs).GetPrompt(label, value));
    EXPECT_EQ(label, u"Serial"_qs);
    EXPECT_EQ(value, u"xyz"_qs);
    EXPECT_FALSE(CMark2d(u"A,B,xyz,1,0,0,0,0,0,0,F,Serial"_qs).GetPrompt(label, value));
}

TEST(MarkNames, TreeLabelsAndAlign)
{
    // Marks are named from their data field, a logo from its first field, and a path point by a
    // fixed name.
    EXPECT_EQ(CMarkText(u"F,abc"_qs).GetName(), u"Mark abc"_qs);
    EXPECT_EQ(CMarkLogo(u"Star"_qs).GetName(), u"Logo Star"_qs);
    EXPECT_EQ(CMark2d(u"AUTO,BEST,abc"_qs).GetName(), u"Mark 2D abc"_qs);
    EXPECT_EQ(CPathThru(u"1,2"_qs).GetName(), u"Path Thru"_qs);
    // Alignment is offered for text marks and logos but not for path points, and only the 2D mark
    // lets its label be edited in the tree.
    EXPECT_TRUE(CMarkText(u""_qs).UpdateContextMenu().alignEnabled);
    EXPECT_TRUE(CMarkLogo(u""_qs).UpdateContextMenu().alignEnabled);
    EXPECT_FALSE(CPathThru(u""_qs).UpdateContextMenu().alignEnabled);
    EXPECT_TRUE(CMark2d(u""_qs).CanEditLabel());
    EXPECT_FALSE(CMarkText(u""_qs).CanEditLabel());
}

} // namespace

namespace {

// MatchListItem returns the first sorted item that the field begins, ignoring case. So "8" picks
// 8x18, "w" picks W axis, and an empty field, which begins every item, picks the first, ASCII.
TEST(MarkLists, AFieldShowsTheFirstSortedItemItBegins)
{
    const QStringList sizes = model::SortedItems(model::SymbolSizes());
    EXPECT_EQ(sizes.front(), u"10x10"_qs);
    EXPECT_EQ(sizes.back(), u"Auto"_qs);
    const struct {
        QStringList items;
        const char16_t *field;
        const char16_t *shown;
    } cases[] = {
        {sizes, u"AUTO", u"Auto"},          {sizes, u"12x", u"12x12"},
        {sizes, u"8", u"8x18"},             {sizes, u"9x9", u"9x9"},
        {model::SortedItems(model::JustifyItems()), u"L", u"Left"},
        {model::SortedItems(model::JustifyItems()), u"w", u"W axis"},
        {model::SortedItems(model::EncodingItems()), u"", u"ASCII"},
        {model::SortedItems(model::EncodingItems()), u"Base256", u"Base256"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(model::MatchListItem(c.items, QString::fromUtf16(c.field)), QString::fromUtf16(c.shown))
            << QString::fromUtf16(c.field).toStdString();
}

} // namespace
