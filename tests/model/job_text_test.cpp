/*
 * Tests the text export of a job tree. SaveAsText gives an indented keyword form ending lines with
 * "\n". JobTextFile gives the file bytes: a leading blank line, "\r\n" line ends and 8-bit text.
 * ExportJobText writes those bytes to a path and reports a failure through the dialog service.
 */
#include "model/job_text.h"
#include "model/kavel_tree.h"
#include "model/node_types.h"

#include "tests/model/job_builder.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using namespace model;
using testing_support::AddRecords;

TEST(JobText, RootWithADelayAndALabel)
{
    CKavelTree tree;
    AddRecords(tree, {{NODE_ROOT, u"Root,S,,0,0.00"_qs}, {NODE_DELAY, u"0.1"_qs}, {NODE_LABEL, u"here"_qs}});
    // Each nesting level adds two spaces of indent: the root as "#task", its children with their
    // keywords, and a closing end_node.
    EXPECT_EQ(JobTextFile(tree), QByteArray("\r\n  #task Root,S,,0,0.00\r\n    delay 0.1\r\n    :here\r\n  end_node\r\n"));
}

TEST(JobText, EmptyTreeWritesTheFirstLineOnly)
{
    CKavelTree tree;
    EXPECT_EQ(JobTextFile(tree), QByteArray("\r\n"));
}

TEST(JobText, NestingKeywordsAndTopLevelBlocks)
{
    CKavelTree tree;
    // Covers an empty Matrix, an If marked E written as "else", an Output with no text, a 2D mark
    // written ": A,B", a Background as a second #task, and a variable whose block gets the
    // "#variables Variable" header.
    AddRecords(tree, {{NODE_ROOT, u"Root,S,,0,0.00"_qs},
                      {NODE_MATRIX, u"2"_qs},
                      {NODE_END, {}},
                      {NODE_IF, u"I,0x101,E"_qs},
                      {NODE_OUTPUT, {}},
                      {NODE_END, {}},
                      {NODE_MARK_2D, u"A,B"_qs},
                      {NODE_SAY, u"\u20ac \u4e2d"_qs},
                      {NODE_END, {}},
                      {NODE_BACKGROUND, u"Bg"_qs},
                      {NODE_END, {}},
                      {NODE_VAR, u"a,1,N,"_qs}});
    const QString expected = u"  #task Root,S,,0,0.00\n"
                             "    matrix 2\n"
                             "    end_node\n"
                             "    else I,0x101,E\n"
                             "      output \n"
                             "    end_node\n"
                             "    : A,B\n"
                             "    Say \u20ac \u4e2d\n"
                             "  end_node\n"
                             "  #task Bg\n"
                             "  end_node\n"
                             "  #variables Variable\n"
                             "    string a,1,N,\n"
                             "  end_node\n"_qs;
    EXPECT_EQ(SaveAsText(tree), expected);
    // The euro sign has an 8-bit form; the CJK character does not and becomes '?'.
    EXPECT_TRUE(JobTextFile(tree).contains("    Say \x80 ?\r\n"));
}

TEST(JobText, SuggestedPath)
{
    // A ".kvl" extension, even followed by ".bak", becomes ".txt"; other paths come back
    // unchanged.
    EXPECT_EQ(SuggestTextExportPath(u"/jobs/a.kvl"_qs), u"/jobs/a.txt"_qs);
    EXPECT_EQ(SuggestTextExportPath(u"/jobs/a.kvl.bak"_qs), u"/jobs/a.txt"_qs);
    EXPECT_EQ(SuggestTextExportPath(u"/jobs/a.job"_qs), u"/jobs/a.job"_qs);
}

TEST(JobText, ExportToAFile)
{
    testing_support::RecordingDialogs dialogs;
    testing_support::TempFolder folder;
    CKavelTree tree;
    AddRecords(tree, {{NODE_ROOT, u"Root,S,,0,0.00"_qs}});
    ASSERT_TRUE(ExportJobText(folder.filePath(u"a.txt"_qs), tree));
    EXPECT_EQ(folder.read(u"a.txt"_qs), JobTextFile(tree));
    // A path in a missing folder fails and gives exactly one message through the recorded dialogs.
    EXPECT_FALSE(ExportJobText(folder.filePath(u"none/a.txt"_qs), tree));
    EXPECT_EQ(dialogs.messages().size(), 1);
}

} // namespace
