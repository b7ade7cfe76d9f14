// The Data File, Buffer and Table executors on job threads, over real buffer, table and data
// files.

#include "datasources/buffer_file.h"
#include "datasources/current_buffer.h"
#include "datasources/data_file_transfer.h"
#include "datasources/data_files.h"
#include "datasources/machine_events.h"
#include "datasources/table_file.h"
#include "machine/data_executors.h"
#include "model/node_types.h"
#include "tests/machine/job_test_machine.h"
#include "tests/model/fake_variables.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QDir>

#include <array>
#include <chrono>
#include <future>
#include <thread>

using namespace machine;
using machine_testing::JobTestMachine;

namespace {

class DataExecutors : public ::testing::Test {
protected:
    DataExecutors() { QDir(m_folder.path()).mkdir("table"); }
    ~DataExecutors() override
    {
        datasources::DestroyBuffer();
        datasources::FreeTableFiles();
        datasources::CloseAllDataFiles();
    }

    // Runs the executor on a job thread of its own, as a machine does.
    int run(Executor executor, int kind, const QString &text)
    {
        return std::async(std::launch::async, [&] { return runHere(executor, kind, text); }).get();
    }
    int runHere(Executor executor, int kind, const QString &text)
    {
        ExecNode node(kind, executor, model::TreeItem(), text);
        RunContext ctx(m_machine, m_quit);
        ctx.current = &node;
        return executor(ctx);
    }

    QString value(const QString &name)
    {
        return model::GetVariableValue(model::FindVariable(name)).value_or("?");
    }

    std::shared_ptr<datasources::CBufferFile> openBuffer(int columns, int maximum)
    {
        auto buffer = datasources::OpenBuffer(nullptr, m_folder.filePath("run.bfr"));
        EXPECT_NE(buffer, nullptr);
        buffer->Create(columns, maximum);
        return buffer;
    }

    testing_support::RecordingDialogs m_dialogs{platform::IDIGNORE};
    testing_support::TempFolder m_folder;
    testing_support::ScopedWorkingDirectory m_working{m_folder.path()};
    testing_support::FakeVariables m_variables;
    JobTestMachine m_machine;
    platform::Event m_quit{platform::Event::Reset::Manual};
};

TEST_F(DataExecutors, TablePutSavesTheRowAndGetFindsItByKey)
{
    m_folder.write("table/parts.txt", "Key\tName\tSize\r\nK1\tbolt\t8\r\n");
    m_variables.set("KEY", "K2");
    EXPECT_EQ(run(ExecTable, model::NODE_TABLE, "parts,P,@KEY,nut,6"), EXEC_DONE);
    EXPECT_EQ(run(ExecTable, model::NODE_TABLE, "parts,P,K1,screw,4"), EXEC_DONE);
    EXPECT_EQ(m_folder.read("table/parts.txt"), "Key\tName\tSize\r\nK1\tscrew\t4\r\nK2\tnut\t6\r\n");

    EXPECT_EQ(run(ExecTable, model::NODE_TABLE, "parts,G,@KEY,@NAME,@SIZE"), EXEC_DONE);
    EXPECT_EQ(value("NAME"), "nut");
    EXPECT_EQ(value("SIZE"), "6");
    EXPECT_EQ(run(ExecTable, model::NODE_TABLE, "parts,G,K9,@NAME"), EXEC_DONE);
    EXPECT_EQ(value("NAME"), "(Null)");
    EXPECT_EQ(m_machine.log().statuses().first(), "Table " + datasources::TableFilePath("parts").left(60) + "\n");
}

TEST_F(DataExecutors, BufferTakesPutsAndMovesWithASignedCount)
{
    const auto buffer = openBuffer(2, 100);
    m_variables.set("A", "a1");
    EXPECT_EQ(run(ExecBuffer, model::NODE_BUFFER, "p,,@A,x1"), EXEC_DONE);
    EXPECT_EQ(run(ExecBuffer, model::NODE_BUFFER, "p,,a2,x2"), EXEC_DONE);
    EXPECT_EQ(run(ExecBuffer, model::NODE_BUFFER, "P,,a0,x0"), EXEC_DONE);
    EXPECT_EQ(run(ExecBuffer, model::NODE_BUFFER, "G,,@F,@S"), EXEC_DONE);
    EXPECT_EQ(std::pair(value("F"), value("S")), std::pair(QString("a0"), QString("x0")));
    EXPECT_EQ(run(ExecBuffer, model::NODE_BUFFER, "g,,@F"), EXEC_DONE);
    EXPECT_EQ(value("F"), "a2");
    EXPECT_EQ(buffer->GetRowCount(), 1);

    EXPECT_EQ(run(ExecBuffer, model::NODE_BUFFER, "M,-1"), EXEC_DONE); // restores the record taken
    EXPECT_EQ(buffer->GetCell(0, 0), "a0");
    EXPECT_EQ(run(ExecBuffer, model::NODE_BUFFER, "M,2"), EXEC_DONE);
    EXPECT_EQ(buffer->GetRowCount(), 0);
}

TEST_F(DataExecutors, BufferGetOnAnEmptyBufferWaitsForARecordOrTheAbort)
{
    const auto buffer = openBuffer(1, 100);
    auto waiting = std::async(std::launch::async, [&] { return runHere(ExecBuffer, model::NODE_BUFFER, "g,,@V"); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    buffer->AddRow(std::array<QString, 1>{"late"}, false, nullptr);
    EXPECT_EQ(waiting.get(), EXEC_DONE);
    EXPECT_EQ(value("V"), "late");

    m_variables.set("V", "old");
    waiting = std::async(std::launch::async, [&] { return runHere(ExecBuffer, model::NODE_BUFFER, "G,,@V"); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    m_machine.m_bAbort = true;
    EXPECT_EQ(waiting.get(), EXEC_DONE);
    EXPECT_EQ(value("V"), "");
}

TEST_F(DataExecutors, BufferPutWaitsWhileFullAndARefusedRecordIsShown)
{
    const auto buffer = openBuffer(1, 1);
    buffer->AddRow(std::array<QString, 1>{"first"}, false, nullptr);
    auto waiting = std::async(std::launch::async, [&] { return runHere(ExecBuffer, model::NODE_BUFFER, "p,,second"); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    datasources::GridRow taken;
    buffer->PopRow(taken, true);
    EXPECT_EQ(waiting.get(), EXEC_DONE);
    EXPECT_EQ(buffer->GetCell(0, 0), "second");

    buffer->SetVinCheck(true);
    EXPECT_EQ(run(ExecBuffer, model::NODE_BUFFER, "M,1"), EXEC_DONE);
    EXPECT_EQ(run(ExecBuffer, model::NODE_BUFFER, "p,,NOTAVIN"), EXEC_DONE); // Ignore
    m_dialogs.queueAnswer(platform::IDABORT);
    EXPECT_EQ(run(ExecBuffer, model::NODE_BUFFER, "p,,NOTAVIN"), EXEC_ABORTED);
    EXPECT_EQ(m_dialogs.messages().size(), 2);
    EXPECT_EQ(buffer->GetRowCount(), 0);
}

TEST_F(DataExecutors, BufferWithoutABufferFails)
{
    EXPECT_EQ(run(ExecBuffer, model::NODE_BUFFER, "G,,@V"), EXEC_FAILED);
}

TEST_F(DataExecutors, DataFileOperationsRunUnderTheLock)
{
    m_folder.write("data.txt", "alpha beta gamma\r\n");
    for (const char *text : {"O,data.txt", "S,data.txt,beta", "M,data.txt,2 bytes", "X,data.txt"})
        EXPECT_EQ(run(ExecDatafile, model::NODE_DATAFILE, QString::fromLatin1(text)), EXEC_DONE) << text;
    // The search and the move left the read position in front of "amma".
    platform::UserMessages messages;
    QString read;
    {
        std::lock_guard lock(datasources::DataFileLock());
        datasources::GetFromDataFile(read, u"*^M", "data.txt", messages);
    }
    EXPECT_EQ(read, "amma");
    EXPECT_EQ(run(ExecDatafile, model::NODE_DATAFILE, "C,data.txt"), EXEC_DONE);
    EXPECT_EQ(run(ExecDatafile, model::NODE_DATAFILE, "D,data.txt"), EXEC_DONE);
    EXPECT_FALSE(QFileInfo::exists(m_folder.filePath("data.txt")));
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join(u'\n').toStdString();
}

} // namespace
