// The Get Variable, Put Variable, Data File, Buffer and Table executors on job threads, over real buffer, table and data
// files.

#include "datasources/buffer_file.h"
#include "datasources/current_buffer.h"
#include "datasources/data_file_transfer.h"
#include "datasources/data_files.h"
#include "datasources/machine_events.h"
#include "datasources/table_file.h"
#include "machine/data_executors.h"
#include "model/language.h"
#include "model/node_types.h"
#include "platform/format.h"
#include "platform/worker_stop.h"
#include "tests/machine/job_test_machine.h"
#include "tests/machine/port_peers.h"
#include "tests/model/fake_variables.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/scoped_language.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

using namespace machine;
using machine_testing::JobTestMachine;

namespace {

// The buffer, table files and data files are held outside the fixture, so the destructor frees all
// three and each test starts without them. table/ is where table files such as table/parts.txt are
// found.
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
        // launch::async gives each call a new thread and get() waits for its result, so a node
        // never sees what an earlier node left on the thread (see the "@H,X" case).
        return std::async(std::launch::async, [&] { return runHere(executor, kind, text); }).get();
    }
    // Runs on the calling thread. The node is a local, so it lives only as long as this one
    // executor call.
    int runHere(Executor executor, int kind, const QString &text)
    {
        ExecNode node(kind, executor, model::TreeItem(), text);
        RunContext ctx(m_machine, m_quit);
        ctx.current = &node;
        return executor(ctx);
    }

    QString value(const QString &name)
    {
        // "?" stands for a missing variable or missing value, so it is never confused with an
        // empty string.
        return model::GetVariableValue(model::FindVariable(name)).value_or("?");
    }

    // Creates run.bfr in the temporary folder with the given column count and maximum row count.
    std::shared_ptr<datasources::CBufferFile> openBuffer(int columns, int maximum)
    {
        auto buffer = datasources::OpenBuffer(nullptr, m_folder.filePath("run.bfr"));
        EXPECT_NE(buffer, nullptr);
        buffer->Create(columns, maximum);
        return buffer;
    }

    // Any message box not given a queued answer is answered Ignore.
    testing_support::RecordingDialogs m_dialogs{platform::IDIGNORE};
    testing_support::TempFolder m_folder;
    // Relative names such as in.txt and table/parts.txt resolve inside the temporary folder.
    testing_support::ScopedWorkingDirectory m_working{m_folder.path()};
    testing_support::FakeVariables m_variables;
    JobTestMachine m_machine;
    // Manual reset, so once set the event stays set until the test calls reset(), as the prompt
    // test does between cases.
    platform::Event m_quit{platform::Event::Reset::Manual};
};

TEST_F(DataExecutors, GetVariableReadsFromAPtyPeerAndALoopbackPeer)
{
    machine_testing::Pty pty;
    m_machine.auxPort = std::make_shared<datasources::CAuxPort>();
    datasources::AuxPortSettings aux;
    aux.port = 1;
    ASSERT_TRUE(m_machine.auxPort->OpenDevice(pty.path(), aux));
    const machine_testing::Fd server = machine_testing::BindLoopback(true);
    m_machine.tcp = std::make_shared<datasources::CTcpPort>(machine_testing::BoundPort(server.get()),
                                                            QStringLiteral("127.0.0.1"), false, true);

    // The TCP/IP link connects on the get's job thread; the peer answers once it is connected.
    auto get = std::async(std::launch::async, [&] { return run(ExecGetVar, model::NODE_GET_VAR, "@VIN,S,VIN:*^M"); });
    const machine_testing::Fd peer = machine_testing::Accept(server);
    ASSERT_GE(peer.get(), 0);
    // With the pattern "VIN:*^M", the prefix "VIN:" is matched and dropped, "*" takes "TCP7", and
    // the carriage return ends the read.
    machine_testing::WriteAll(peer.get(), "VIN:TCP7\r");
    EXPECT_EQ(get.get(), EXEC_DONE);
    EXPECT_EQ(value("VIN"), "TCP7");
    EXPECT_TRUE(m_machine.log().statuses().contains("Get waiting for TCP"));

    const struct {
        const char *text;
        int peer;
        QByteArray sent;
        const char *expected;
    } cases[] = {
        {"@VIN,C,VIN:*^M", pty.master(), "VIN:1M8G\r", "1M8G"},
        {"@VIN,C,*^J", pty.master(), "line\n", "line"},
        {"@VIN,S,*^J", peer.get(), "over tcp\n", "over tcp"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The peer's bytes are written before the node runs, so they are already waiting when it
        // reads.
        machine_testing::WriteAll(c.peer, c.sent);
        EXPECT_EQ(run(ExecGetVar, model::NODE_GET_VAR, c.text), EXEC_DONE);
        EXPECT_EQ(value("VIN"), c.expected);
    }

    // Without a target the serial read still takes its characters.
    machine_testing::WriteAll(pty.master(), "gone\nkept\n");
    // A get without a target still consumes "gone\n", so the next get reads "kept".
    EXPECT_EQ(run(ExecGetVar, model::NODE_GET_VAR, ",C,*^J"), EXEC_DONE);
    EXPECT_EQ(run(ExecGetVar, model::NODE_GET_VAR, "@VIN,C,*^J"), EXEC_DONE);
    EXPECT_EQ(value("VIN"), "kept");
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('\n').toStdString();
    // The first status comes from the first get, the TCP one.
    EXPECT_EQ(m_machine.log().statuses().first(), "Get VIN\n");
}

TEST_F(DataExecutors, GetVariableAbortWhileWaitingReleasesTheRead)
{
    machine_testing::Pty pty;
    m_machine.auxPort = std::make_shared<datasources::CAuxPort>();
    datasources::AuxPortSettings aux;
    aux.port = 1;
    ASSERT_TRUE(m_machine.auxPort->OpenDevice(pty.path(), aux));
    m_variables.set("VIN", "old");
    // "half" has no carriage return, so the read keeps waiting until it is stopped.
    auto waiting = std::async(std::launch::async, [&] { return runHere(ExecGetVar, model::NODE_GET_VAR, "@VIN,C,*^M"); });
    machine_testing::WriteAll(pty.master(), "half");
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    m_machine.m_bAbort = true;
    // The stop request ends the port wait; the node then fails without storing the partial "half".
    m_machine.portStop.request_stop();
    EXPECT_EQ(waiting.get(), EXEC_FAILED);
    EXPECT_EQ(value("VIN"), "old"); // a read cut short is not stored
}

TEST_F(DataExecutors, GetVariableFromTheDataFileAndTheOtherSources)
{
    {
        QFile file(m_folder.filePath("in.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("A1\nB2\n");
    }
    // The data file must be opened with O before D reads take lines from it.
    EXPECT_EQ(run(ExecDatafile, model::NODE_DATAFILE, "O,in.txt"), EXEC_DONE);
    m_variables.set("LOT", "LOT0099");
    m_variables.set("SRC", "ab12");
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"@V,D,*^J,in.txt", "A1"},
        {"@V,D,*^J,in.txt", "B2"},
        {"@V,F,fixed", "fixed"},
        {"@LOT,I,1", "LOT0100"},
        {"@LOT,I,5", "LOT0105"},
        {"@V,V,ab*,@SRC", "12"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(run(ExecGetVar, model::NODE_GET_VAR, c.text), EXEC_DONE);
        // The variable's name is the first field with its leading '@' removed.
        EXPECT_EQ(value(QString::fromLatin1(c.text).section(',', 0, 0).mid(1)), c.expected);
    }
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('\n').toStdString();

    // At the end of the file the node fails and the variable keeps its value.
    EXPECT_EQ(run(ExecGetVar, model::NODE_GET_VAR, "@V,D,*^J,in.txt"), EXEC_FAILED);
    EXPECT_EQ(value("V"), "12");
}

TEST_F(DataExecutors, GetVariableWithoutASourceStoresWhatThePreviousGetOnTheThreadLeft)
{
    m_variables.set("B", "own");
    m_variables.set("LOT", "A009");
    // One context for every call, all on this thread, so each get sees the value text the previous
    // one left behind.
    RunContext ctx(m_machine, m_quit);
    const auto get = [&](const QString &text) {
        ExecNode node(model::NODE_GET_VAR, ExecGetVar, model::TreeItem(), text);
        ctx.current = &node;
        return ExecGetVar(ctx);
    };
    const struct {
        const char *text;
        int result;
        const char *name;
        const char *expected;
    } cases[] = {
        {"@A,F,first", EXEC_DONE, "A", "first"},
        {"@B,X,other", EXEC_DONE, "B", "first"},
        {"@C,L,line", EXEC_DONE, "C", "first"},
        {"@D,V,*", EXEC_DONE, "D", "first"}, // no source variable
        // The increment works on the variable's own value, and leaves its result behind.
        {"@LOT,I,1", EXEC_DONE, "LOT", "A010"},
        {"@E,X", EXEC_DONE, "E", "A010"},
        // A read that fails leaves the value text as it was.
        {"@F,C,*", EXEC_FAILED, "F", ""},
        {"@G,X", EXEC_DONE, "G", "A010"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(get(c.text), c.result);
        EXPECT_EQ(value(c.name), c.expected);
    }
    // Another thread starts with a value text of its own.
    EXPECT_EQ(run(ExecGetVar, model::NODE_GET_VAR, "@H,X"), EXEC_DONE);
    EXPECT_EQ(value("H"), "");
}

TEST_F(DataExecutors, GetVariableFailsWithAMessageWhereItCannotRead)
{
    m_variables.set("V", "old");
    // No aux port or TCP link is set in this test, so both reads fail with one message each and V
    // keeps "old".
    for (const char *text : {"@V,C,*", "@V,S,*"}) {
        SCOPED_TRACE(text);
        m_dialogs.clear();
        EXPECT_EQ(run(ExecGetVar, model::NODE_GET_VAR, text), EXEC_FAILED);
        EXPECT_EQ(m_dialogs.messages().size(), 1);
        EXPECT_EQ(value("V"), "old");
    }
}

// The operator's prompt as the main window runs it: requests are kept until the test answers
// them on this (the UI) thread.
class OperatorPrompt : public DataExecutors {
protected:
    // The log's request handler is replaced: prompts are stored instead of shown, and a test
    // answers by calling the stored reply.
    OperatorPrompt()
    {
        m_variables.set("V", "old");
        m_machine.log().requests = [this](const model::ProgramMessage &message, model::ProgramReply reply) {
            m_asked.push_back(message);
            m_replies.push_back(std::move(reply));
        };
    }

    // Starts the node "@V,P,Count" on a job thread of its own; it stops when `stop` does.
    std::future<int> ask()
    {
        return std::async(std::launch::async, [this] {
            // Ties the job's worker stop to m_close, which the Closing case requests.
            const platform::ScopedWorkerStop workerStop(m_close.get_token());
            return runHere(ExecGetVar, model::NODE_GET_VAR, "@V,P,Count");
        });
    }
    // Handles the UI thread's events until the job has asked; false when it never does.
    bool waitForRequest()
    {
        // Events are handled in 10 ms slices so a request queued for this thread is delivered; the
        // 10-second deadline keeps a missing request from hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_asked.empty() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return !m_asked.empty();
    }
    // Ends a job that still waits, so that a failed test does not hang.
    void release(std::future<int> &job)
    {
        // After result() has taken the value, get() has invalidated the future, so release does
        // nothing.
        if (!job.valid())
            return;
        m_machine.m_bAbort = true;
        m_machine.portStop.request_stop();
        m_close.request_stop();
        job.wait();
    }
    // The job's result once it ended, handling the UI thread's events meanwhile; nothing when
    // it still waits after `wait`.
    static std::optional<int> result(std::future<int> &job, std::chrono::milliseconds wait)
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        // wait_for(0) only polls; this thread's events keep running between polls so a reply or
        // request can move.
        while (job.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            if (std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return job.get();
    }

    std::vector<model::ProgramMessage> m_asked;
    std::vector<model::ProgramReply> m_replies;
    std::stop_source m_close;
};

TEST_F(OperatorPrompt, TheJobWaitsForTheOperatorsAnswer)
{
    std::future<int> job = ask();
    ASSERT_TRUE(waitForRequest());
    EXPECT_EQ(m_asked.front().id, model::WM_PROMPT_VARIABLE);
    EXPECT_EQ(m_asked.front().text, "@V,P,Count"); // the main window reads the label itself
    EXPECT_EQ(result(job, std::chrono::milliseconds(100)), std::nullopt) << "the job waits";
    EXPECT_EQ(m_machine.log().statuses(), QStringList{"Get V\n"});

    // OK: the prompt stores the answer on the UI thread, then answers; the job stores nothing.
    m_variables.set("V", "typed");
    // Calling the reply with 1 is OK. V is set first, as the prompt would before answering.
    m_replies.front()(1);
    EXPECT_EQ(result(job, std::chrono::seconds(10)), EXEC_DONE);
    EXPECT_EQ(value("V"), "typed");
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('\n').toStdString();
}

TEST_F(OperatorPrompt, CancelAbortOrClosingEndTheWaitWithTheVariableUnchanged)
{
    enum class End { Cancel, Abort, Closing, NotOk, Quit };
    for (const End end : {End::Cancel, End::Abort, End::Closing, End::NotOk, End::Quit}) {
        SCOPED_TRACE(int(end));
        // Every case resets the state: a stop_source cannot be un-requested, so fresh ones are
        // made each time.
        m_machine.m_bAbort = false;
        m_machine.portStop = std::stop_source();
        m_close = std::stop_source();
        m_machine.okCalls = -1;
        m_quit.reset();
        m_asked.clear();
        m_replies.clear();
        std::future<int> job = ask();
        ASSERT_TRUE(waitForRequest());
        if (end == End::Closing) {
            m_close.request_stop();
        } else if (end == End::NotOk) {
            m_machine.okCalls = 0; // the controller reports a blocked state
        } else if (end == End::Quit) {
            m_quit.set();
        } else {
            // The prompt's Cancel aborts every machine before it answers.
            m_machine.m_bAbort = true;
            m_machine.portStop.request_stop();
            if (end == End::Cancel)
                m_replies.front()(0);
        }
        // Each of the five ways ends the node with EXEC_DONE.
        EXPECT_EQ(result(job, std::chrono::seconds(10)), EXEC_DONE);
        release(job);
        EXPECT_EQ(value("V"), "old");
        // A late OK from a prompt left open reaches nobody.
        EXPECT_TRUE(end == End::Cancel || m_replies.front().Abandoned());
        m_replies.front()(1);
    }
}

TEST_F(OperatorPrompt, APromptThatCannotBeShownWaitsForTheAbort)
{
    for (const bool interrupted : {false, true}) {
        SCOPED_TRACE(interrupted);
        m_machine.m_bAbort = false;
        m_machine.portStop = std::stop_source();
        m_asked.clear();
        std::future<int> job = ask();
        ASSERT_TRUE(waitForRequest());
        // Dropping the stored replies leaves nothing that could answer the job.
        m_replies.clear(); // the main window dropped the request
        EXPECT_EQ(result(job, std::chrono::milliseconds(200)), std::nullopt) << "the job waits";
        // An abort releases the port waits at once; an interrupted machine is seen by its state.
        m_machine.m_bAbort = true;
        // An interrupted machine sets only the abort flag, and the job still ends.
        if (!interrupted)
            m_machine.portStop.request_stop();
        EXPECT_EQ(result(job, std::chrono::seconds(10)), EXEC_DONE);
        release(job);
        EXPECT_EQ(value("V"), "old");
    }
}

TEST_F(OperatorPrompt, AnAbortedMachineAsksNobody)
{
    // The machine is aborted before the job starts, so no prompt is ever requested.
    m_machine.m_bAbort = true;
    m_machine.portStop.request_stop();
    std::future<int> job = ask();
    EXPECT_EQ(result(job, std::chrono::seconds(10)), EXEC_DONE);
    // Lets any request still in the queue arrive before the check that none came.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_asked.empty());
    EXPECT_EQ(value("V"), "old");
}

TEST_F(DataExecutors, PutVariableSendsThroughEitherPortAndAppendsToADataFile)
{
    machine_testing::Pty pty;
    m_machine.auxPort = std::make_shared<datasources::CAuxPort>();
    datasources::AuxPortSettings aux;
    aux.port = 1;
    ASSERT_TRUE(m_machine.auxPort->OpenDevice(pty.path(), aux));
    const machine_testing::Fd server = machine_testing::BindLoopback(true);
    m_machine.tcp = std::make_shared<datasources::CTcpPort>(machine_testing::BoundPort(server.get()),
                                                            QStringLiteral("127.0.0.1"), false, true);
    m_variables.set("PART", "P-17");

    // The TCP/IP link connects on the put's job thread; the test takes the connection meanwhile.
    auto put = std::async(std::launch::async, [&] { return run(ExecPutVar, model::NODE_PUT_VAR, "@PART,S,*^M"); });
    const machine_testing::Fd peer = machine_testing::Accept(server);
    ASSERT_GE(peer.get(), 0);
    EXPECT_EQ(put.get(), EXEC_DONE);
    // The value followed by the carriage return that ^M stands for.
    EXPECT_EQ(machine_testing::ReadBytes(peer.get(), 5), "P-17\r");

    const struct {
        const char *text;
        int peer;
        QByteArray sent;
    } cases[] = {
        {"@PART,C,*^M", pty.master(), "P-17\r"},
        {"@PART,C,[*]^J", pty.master(), "[P-17]\n"},
        {"@PART,S,[*]", peer.get(), "[P-17]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(run(ExecPutVar, model::NODE_PUT_VAR, c.text), EXEC_DONE);
        EXPECT_EQ(machine_testing::ReadBytes(c.peer, c.sent.size()), c.sent);
    }

    EXPECT_EQ(run(ExecPutVar, model::NODE_PUT_VAR, "@PART,D,*^M^J,out.txt"), EXEC_DONE);
    // Only the D put reaches out.txt; the X put leaves it unchanged, so the file holds one line.
    EXPECT_EQ(run(ExecPutVar, model::NODE_PUT_VAR, "@PART,X,*^M^J,out.txt"), EXEC_DONE);
    // The data files are closed before out.txt is read back.
    datasources::CloseAllDataFiles();
    EXPECT_EQ(m_folder.read("out.txt"), "P-17\r\n");
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('\n').toStdString();
    EXPECT_EQ(m_machine.log().statuses().first(), "Put P-17\n");
}

TEST_F(DataExecutors, PutVariableWithoutThePortSaysSo)
{
    for (const char *text : {"x,C,*", "x,S,*"}) {
        SCOPED_TRACE(text);
        m_dialogs.clear();
        // Without the port the node still completes, but it shows a single message starting "Put
        // Com Error:".
        EXPECT_EQ(run(ExecPutVar, model::NODE_PUT_VAR, text), EXEC_DONE);
        ASSERT_EQ(m_dialogs.messages().size(), 1);
        EXPECT_TRUE(m_dialogs.messages().first().startsWith("Put Com Error:")) << m_dialogs.messages().first().toStdString();
    }
}

TEST_F(DataExecutors, TablePutSavesTheRowAndGetFindsItByKey)
{
    // A tab-separated table with a header row and CRLF line ends.
    m_folder.write("table/parts.txt", "Key\tName\tSize\r\nK1\tbolt\t8\r\n");
    m_variables.set("KEY", "K2");
    EXPECT_EQ(run(ExecTable, model::NODE_TABLE, "parts,P,@KEY,nut,6"), EXEC_DONE);
    // A put with an existing key replaces that row in place, while K2 was appended as a new row.
    EXPECT_EQ(run(ExecTable, model::NODE_TABLE, "parts,P,K1,screw,4"), EXEC_DONE);
    EXPECT_EQ(m_folder.read("table/parts.txt"), "Key\tName\tSize\r\nK1\tscrew\t4\r\nK2\tnut\t6\r\n");

    EXPECT_EQ(run(ExecTable, model::NODE_TABLE, "parts,G,@KEY,@NAME,@SIZE"), EXEC_DONE);
    EXPECT_EQ(value("NAME"), "nut");
    EXPECT_EQ(value("SIZE"), "6");
    // A key that is not in the table gives every target "(Null)".
    EXPECT_EQ(run(ExecTable, model::NODE_TABLE, "parts,G,K9,@NAME"), EXEC_DONE);
    EXPECT_EQ(value("NAME"), "(Null)");
    // The status shows the table file's path cut to 60 characters.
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
    // After p a1, p a2 and P a0, G takes a0 with x0 and g takes a2, leaving one row.
    EXPECT_EQ(std::pair(value("F"), value("S")), std::pair(QString("a0"), QString("x0")));
    EXPECT_EQ(run(ExecBuffer, model::NODE_BUFFER, "g,,@F"), EXEC_DONE);
    EXPECT_EQ(value("F"), "a2");
    EXPECT_EQ(buffer->GetRowCount(), 1);

    // The signed count: -1 brings a0 back to row 0, and 2 then removes both rows.
    EXPECT_EQ(run(ExecBuffer, model::NODE_BUFFER, "M,-1"), EXEC_DONE); // restores the record taken
    EXPECT_EQ(buffer->GetCell(0, 0), "a0");
    EXPECT_EQ(run(ExecBuffer, model::NODE_BUFFER, "M,2"), EXEC_DONE);
    EXPECT_EQ(buffer->GetRowCount(), 0);
}

TEST_F(DataExecutors, BufferGetOnAnEmptyBufferWaitsForARecordOrTheAbort)
{
    const auto buffer = openBuffer(1, 100);
    // g on an empty buffer waits until AddRow supplies "late".
    auto waiting = std::async(std::launch::async, [&] { return runHere(ExecBuffer, model::NODE_BUFFER, "g,,@V"); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    buffer->AddRow(std::array<QString, 1>{"late"}, false, nullptr);
    EXPECT_EQ(waiting.get(), EXEC_DONE);
    EXPECT_EQ(value("V"), "late");

    m_variables.set("V", "old");
    waiting = std::async(std::launch::async, [&] { return runHere(ExecBuffer, model::NODE_BUFFER, "G,,@V"); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    m_machine.m_bAbort = true;
    // The abort ends the wait with EXEC_DONE and empties V rather than leaving "old".
    EXPECT_EQ(waiting.get(), EXEC_DONE);
    EXPECT_EQ(value("V"), "");
}

TEST_F(DataExecutors, BufferPutWaitsWhileFullAndARefusedRecordIsShown)
{
    const auto buffer = openBuffer(1, 1);
    buffer->AddRow(std::array<QString, 1>{"first"}, false, nullptr);
    // The buffer holds at most one row and already has one, so the put waits until PopRow makes
    // room.
    auto waiting = std::async(std::launch::async, [&] { return runHere(ExecBuffer, model::NODE_BUFFER, "p,,second"); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    datasources::GridRow taken;
    buffer->PopRow(taken, true);
    EXPECT_EQ(waiting.get(), EXEC_DONE);
    EXPECT_EQ(buffer->GetCell(0, 0), "second");

    // With the VIN check on, "NOTAVIN" is refused with a message. The default answer Ignore gives
    // EXEC_DONE, and the queued Abort gives EXEC_ABORTED; neither stores a row.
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
    // No buffer was opened in this test.
    EXPECT_EQ(run(ExecBuffer, model::NODE_BUFFER, "G,,@V"), EXEC_FAILED);
}

TEST_F(DataExecutors, DataFileOperationsRunUnderTheLock)
{
    m_folder.write("data.txt", "alpha beta gamma\r\n");
    // The search leaves the position just after "beta", and the 2-byte move skips " g", so the
    // next read starts at "amma".
    for (const char *text : {"O,data.txt", "S,data.txt,beta", "M,data.txt,2 bytes", "X,data.txt"})
        EXPECT_EQ(run(ExecDatafile, model::NODE_DATAFILE, QString::fromLatin1(text)), EXEC_DONE) << text;
    // The search and the move left the read position in front of "amma".
    platform::UserMessages messages;
    QString read;
    {
        // GetFromDataFile is called directly here, so the test takes DataFileLock itself, as the
        // executors do.
        std::lock_guard lock(datasources::DataFileLock());
        datasources::GetFromDataFile(read, u"*^M", "data.txt", messages);
    }
    EXPECT_EQ(read, "amma");
    EXPECT_EQ(run(ExecDatafile, model::NODE_DATAFILE, "C,data.txt"), EXEC_DONE);
    // C closes the file and D deletes it.
    EXPECT_EQ(run(ExecDatafile, model::NODE_DATAFILE, "D,data.txt"), EXEC_DONE);
    EXPECT_FALSE(QFileInfo::exists(m_folder.filePath("data.txt")));
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join(u'\n').toStdString();
}

TEST_F(DataExecutors, AMoveByACountBeyondSixtyFourBitsStillReachesTheEndOfTheFile)
{
    m_folder.write("far.txt", "A1\nB2\n");
    m_variables.set("V", "kept");
    // A count wider than 64 bits, the largest signed 64-bit value, and one just under the largest
    // unsigned one. Each moves past the end, so the next read fails with "End of File".
    for (const char *count : {"99999999999999999999", "9223372036854775807", "18446744073709551614"}) {
        SCOPED_TRACE(count);
        m_dialogs.clear();
        EXPECT_EQ(run(ExecDatafile, model::NODE_DATAFILE, "M,far.txt," + QString::fromLatin1(count)), EXEC_DONE);
        EXPECT_EQ(run(ExecGetVar, model::NODE_GET_VAR, "@V,D,*^J,far.txt"), EXEC_FAILED);
        EXPECT_EQ(value("V"), "kept");
        EXPECT_EQ(m_dialogs.messages(), QStringList{"End of File"});
    }
    // The end of the file closed it; a move back from its start reads from the start again.
    EXPECT_EQ(run(ExecDatafile, model::NODE_DATAFILE, "M,far.txt,-99999999999999999999"), EXEC_DONE);
    EXPECT_EQ(run(ExecGetVar, model::NODE_GET_VAR, "@V,D,*^J,far.txt"), EXEC_DONE);
    EXPECT_EQ(value("V"), "A1");
}

TEST_F(DataExecutors, ATablePutOfAValueATableCannotHoldIsRefusedAndSaid)
{
    const testing_support::ScopedLanguage language(QStringLiteral(KAVEL_RESOURCES), QStringLiteral("English"));
    const QByteArray before = "Key\tName\r\nK1\tbolt\r\n";
    m_folder.write("table/parts.txt", before);
    const struct {
        const char *value;
        const char *shown;
    } cases[] = {{"x\ny", "x^Jy"}, {"x\ty", "x^Iy"}, {"x\ry", "x^My"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        m_dialogs.clear();
        m_variables.set("NAME", QString::fromLatin1(c.value));
        EXPECT_EQ(run(ExecTable, model::NODE_TABLE, "parts,P,K2,@NAME"), EXEC_DONE);
        ASSERT_EQ(m_dialogs.messages().size(), 1);
        EXPECT_EQ(m_dialogs.messages()[0], platform::Format(model::g_language.GetString(360), c.shown));
        EXPECT_TRUE(m_dialogs.messages()[0].contains(QString::fromLatin1(c.shown))) << m_dialogs.messages()[0].toStdString();
        // A refused put changes nothing: the file keeps its bytes and K2 stays missing.
        EXPECT_EQ(m_folder.read("table/parts.txt"), before);
        EXPECT_EQ(run(ExecTable, model::NODE_TABLE, "parts,G,K2,@NAME"), EXEC_DONE);
        EXPECT_EQ(value("NAME"), "(Null)");
    }
    // A value in a column past the table's last is not stored, and does not matter.
    m_dialogs.clear();
    m_variables.set("NAME", "nut");
    m_variables.set("EXTRA", "a\nb");
    // The table has two columns, so EXTRA, the third value, is dropped without a message even
    // though it holds a line feed.
    EXPECT_EQ(run(ExecTable, model::NODE_TABLE, "parts,P,K2,@NAME,@EXTRA"), EXEC_DONE);
    EXPECT_EQ(m_folder.read("table/parts.txt"), before + "K2\tnut\r\n");
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('\n').toStdString();
}

} // namespace
