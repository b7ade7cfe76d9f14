/*
 * Tests Buffer and Table nodes when drawn for the preview, over a real buffer file and real table
 * files in a temporary working folder. It also tests how editing them through a DataNodeEditor
 * rewrites their text. Drawing a node runs its operation against the data and sets variables,
 * which the tests read back through the fake variables. Problems go to the document's preview list
 * and no dialog is shown, so each test checks both.
 */
#include "datasources/buffer_file.h"
#include "datasources/current_buffer.h"
#include "datasources/data_node_sources.h"
#include "datasources/table_file.h"
#include "model/data_nodes.h"
#include "model/kavel_doc.h"
#include "model/node_kinds.h"
#include "model/preview_painter.h"
#include "platform/service.h"
#include "tests/datasources/language_texts.h"
#include "tests/model/fake_variables.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QDir>

#include <array>

namespace {

using namespace datasources;
using namespace testing_support;

// The preview of Buffer and Table nodes over a real buffer file and real table files.
class DataNodePreviewTest : public ::testing::Test {
protected:
    // Tables are read from the table folder under the working directory, where the tests write
    // parts.txt.
    DataNodePreviewTest() { QDir(m_folder.path()).mkdir("table"); }
    ~DataNodePreviewTest() override
    {
        // Closes the buffer and drops cached tables while the temporary folder still exists.
        DestroyBuffer();
        FreeTableFiles();
    }

    // Opens a buffer of columns A, B and C holding `records`, top first.
    std::shared_ptr<CBufferFile> openBuffer(std::initializer_list<std::array<QString, 3>> records)
    {
        auto buffer = OpenBuffer(nullptr, m_folder.filePath("b.bfr"));
        EXPECT_NE(buffer, nullptr);
        // Three columns, which the records and node fields below name as A, B and C.
        buffer->Create(3, 100);
        for (const auto &record : records)
            EXPECT_TRUE(buffer->AddRow(record, false, nullptr));
        return buffer;
    }

    bool draw(model::CSeq &node) { return node.Draw(m_painter, &m_doc, false); }
    // The texts the nodes handed to the preview since the last call.
    QStringList reported()
    {
        QStringList texts;
        for (const platform::UserMessage &problem : m_doc.TakePreviewProblems())
            texts << problem.text;
        return texts;
    }
    // "?" marks a variable with no value to read.
    QString value(const QString &name) { return model::GetVariableValue(model::FindVariable(name)).value_or("?"); }

    ProjectLanguage m_language;
    RecordingDialogs m_dialogs;
    TempFolder m_folder;
    ScopedWorkingDirectory m_working{m_folder.path()};
    model::CKavelDoc m_doc; // before the variables: its tree must not stand in for them
    FakeVariables m_variables;
    BufferAndTableSources m_sources;
    // Registers the sources for the fixture's lifetime so that nodes reach this buffer and these
    // tables.
    platform::ServiceRegistration m_installed = platform::Service<model::DataNodeSources>::Lend(m_sources);
    model::NullPreviewPainter m_painter;
};

TEST_F(DataNodePreviewTest, BufferGetShowsTheRecordARunWouldTakeAndKeepsIt)
{
    // G takes the top record and g the bottom one. After the first two fields, each field maps to
    // column A, B and C in turn, and an empty field skips its column.
    model::CBuffer top(u"G,,@V0,,@V2"_qs);
    model::CBuffer bottom(u"g,,@W0,@W1"_qs);
    const auto buffer = openBuffer({});
    m_variables.set("V0", "old");
    // On an empty buffer the get still succeeds and clears V0.
    EXPECT_TRUE(draw(top));
    EXPECT_EQ(value("V0"), "");

    buffer->AddRow(std::array<QString, 3>{"a1", "b1", "c1"}, false, nullptr);
    buffer->AddRow(std::array<QString, 3>{"a2", "b2", "c2"}, false, nullptr);
    EXPECT_TRUE(draw(top));
    EXPECT_TRUE(draw(bottom));
    EXPECT_EQ(QStringList({value("V0"), value("V2"), value("W0"), value("W1")}),
              QStringList({"a1", "c1", "a2", "b2"}));
    // The preview read both records without removing them from the buffer.
    EXPECT_EQ(buffer->GetRowCount(), 2);
    EXPECT_FALSE(top.HasError());
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
    EXPECT_TRUE(reported().isEmpty());
}

TEST_F(DataNodePreviewTest, BufferNodeWithoutABufferIsInErrorUntilOneIsOpen)
{
    // Each text is drawn without a buffer and then with one; DestroyBuffer resets the state for
    // the next text.
    for (const QString &text : {u"G,,@V0"_qs, u"M,1"_qs, u"p,,x"_qs}) {
        SCOPED_TRACE(text.toStdString());
        model::CBuffer node(text);
        EXPECT_FALSE(draw(node));
        EXPECT_TRUE(node.HasError());
        openBuffer({{"a", "b", "c"}});
        EXPECT_TRUE(draw(node));
        EXPECT_FALSE(node.HasError());
        DestroyBuffer();
    }
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
    EXPECT_TRUE(reported().isEmpty());
}

TEST_F(DataNodePreviewTest, BufferFieldNamingNoVariableIsReportedOncePerEdit)
{
    openBuffer({{"a", "b", "c"}});
    model::CBuffer node(u"G,,@V0,text"_qs);
    // The plain word "text" names no variable, so every draw fails, but the problem is handed over
    // only once.
    EXPECT_FALSE(draw(node));
    EXPECT_FALSE(draw(node));
    // Handed to the preview, which shows it after its paint; drawing shows nothing.
    EXPECT_EQ(reported(), QStringList{Text(319)});
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
    EXPECT_TRUE(node.HasError());
}

TEST_F(DataNodePreviewTest, TableGetLooksTheKeyUpAndPutChangesNothing)
{
    // The first row names the columns. The get finds the K2 row and fills NAME and SIZE from its
    // other fields.
    m_folder.write("table/parts.txt", "Key\tName\tSize\r\nK1\tbolt\t8\r\nK2\tnut\t6\r\n");
    m_variables.set("KEY", "K2");
    model::CTable get(u"parts,G,@KEY,@NAME,@SIZE"_qs);
    EXPECT_TRUE(draw(get));
    EXPECT_EQ(value("NAME"), "nut");
    EXPECT_EQ(value("SIZE"), "6");
    EXPECT_NE(GetTableFile(TableFilePath("parts")), nullptr); // the preview leaves it cached

    // In the preview a put adds no row and changes no variable.
    model::CTable put(u"parts,P,K9,@NAME"_qs);
    EXPECT_TRUE(draw(put));
    EXPECT_EQ(GetTableFile(TableFilePath("parts"))->GetRowCount(), 2);
    EXPECT_EQ(value("NAME"), "nut");

    // A table that does not exist has the columns A and B and no rows.
    model::CTable missing(u"nothing,G,K,@B"_qs);
    EXPECT_TRUE(draw(missing));
    // A table with no rows gives "(Null)" for a looked-up field.
    EXPECT_EQ(value("B"), "(Null)");
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
    EXPECT_TRUE(reported().isEmpty());
}

TEST_F(DataNodePreviewTest, TableFieldNamingNoVariableMarksTheNode)
{
    m_folder.write("table/parts.txt", "Key\tName\r\nK1\tbolt\r\n");
    model::CTable node(u"parts,G,K1,name"_qs);
    // The first draw succeeds but marks the node, and the next draw then fails.
    EXPECT_TRUE(draw(node));
    EXPECT_TRUE(node.HasError());
    EXPECT_FALSE(draw(node));
    EXPECT_EQ(reported(), QStringList{Text(319)});
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

// Records what the dialog was given and answers with prepared fields.
class FakeDataNodeEditor : public model::DataNodeEditor {
public:
    bool EditBuffer(model::BufferFields &fields) override
    {
        m_bufferSeen = fields;
        // The editor overwrites the operation and count, so the test can see that Ok writes them
        // into the node's text.
        fields.operation = "M";
        fields.count = "-1";
        return m_answer;
    }
    bool EditTable(model::TableFields &fields) override
    {
        m_tableSeen = fields;
        fields.values[1] = "@a,b";
        return m_answer;
    }
    bool m_answer = true;
    model::BufferFields m_bufferSeen;
    model::TableFields m_tableSeen;
};

TEST(DataNodeEdit, OkWritesEveryFieldAndCancelNothing)
{
    FakeDataNodeEditor editor;
    platform::ServiceRegistration installed = platform::Service<model::DataNodeEditor>::Lend(editor);
    model::CBuffer buffer(u"g,,@A,,@C"_qs);
    buffer.SetError(true);
    EXPECT_TRUE(buffer.Edit(nullptr));
    EXPECT_EQ(editor.m_bufferSeen.operation, "g");
    EXPECT_EQ(editor.m_bufferSeen.columns[2], "@C");
    // The rewritten text lists every field, empty ones included, and Ok clears the error set
    // above.
    EXPECT_EQ(buffer.GetText(), "M,-1,@A,,@C,,,,,,,,,,,,,");
    EXPECT_FALSE(buffer.HasError());

    model::CTable table(u"parts,G,K"_qs);
    EXPECT_TRUE(table.Edit(nullptr));
    EXPECT_EQ(editor.m_tableSeen.values[0], "K");
    // A value that holds a comma is written quoted.
    EXPECT_EQ(model::ReadTableFields(table.GetText()).values[1], "\"@a,b\"");
    // The node's name follows its operation, G.
    EXPECT_EQ(table.GetName(), "Table Get");

    editor.m_answer = false;
    const QString before = table.GetText();
    // Cancel leaves the text exactly as it was.
    EXPECT_FALSE(table.Edit(nullptr));
    EXPECT_EQ(table.GetText(), before);
}

} // namespace
