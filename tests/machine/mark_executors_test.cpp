// The mark executors on a machine that follows every stroke it is sent: what is marked is what
// the preview draws of the same node, data from the node's source, increments across parts,
// and the failures that leave a part unmarked.

#include "datasources/aux_port.h"
#include "datasources/data_files.h"
#include "datasources/tcp_port.h"
#include "geometry/shape_file_writer.h"
#include "geometry/stroke_follower.h"
#include "geometry/stroke_thread_state.h"
#include "geometry/text_layout.h"
#include "machine/mark_executors.h"
#include "model/fields.h"
#include "model/node_types.h"
#include "tests/machine/job_test_machine.h"
#include "tests/machine/port_peers.h"
#include "tests/support/datamatrix_reader.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/scoped_language.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QDir>

#include <ctime>
#include <deque>
#include <set>

using namespace machine;

namespace {

// Follows each shape it is sent into a list of strokes, noting whether the call ended a mark.
class MarkingMachine : public machine_testing::JobTestMachine {
public:
    MarkingMachine()
    {
        // 100 steps per length unit: a Simplex text 21 high is 10 steps per font unit.
        m_geometry = {6400, 6400, 0, 0, 64 * 0x10000, 64 * 0x10000, 0, 0};
    }
    int SendStrokes(geometry::StrokeTransform *t, bool noLeadShift, bool lastPart) override
    {
        geometry::DrawStrokes(pen, t->shape, *t, false);
        sends.push_back({noLeadShift, lastPart});
        // The operator's abort comes while this call marks.
        if (int(sends.size()) == abortInSend)
            m_bAbort = true;
        if (sendResults.empty())
            return SEND_DONE;
        const int result = sendResults.front();
        sendResults.pop_front();
        return result;
    }
    bool IsPartPresent() override
    {
        // The operator's abort comes while the part's presence is read.
        if (abortInPartCheck)
            m_bAbort = true;
        return partPresent;
    }
    geometry::StrokeListPen pen;
    std::vector<std::pair<bool, bool>> sends; // noLeadShift, lastPart
    bool partPresent = true;
    int abortInSend = 0; // the call (counted from 1) during which the abort comes; 0 for none
    bool abortInPartCheck = false;
    std::deque<int> sendResults; // what the calls answer in turn; SEND_DONE after them
};

QString currentYear()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return QString::number(local.tm_year + 1900);
}

class MarkExecutors : public ::testing::Test {
protected:
    void TearDown() override { geometry::SetDotRadii({}); }

    int run(Executor executor, int kind, const QString &text)
    {
        if (!m_node || m_node->kind != kind || m_node->text != text)
            m_node = std::make_unique<ExecNode>(kind, executor, model::TreeItem(7), text);
        m_ctx.current = m_node.get();
        return executor(m_ctx);
    }
    // A machine that has marked nothing yet and is not aborted.
    void restart()
    {
        m_machine.m_bAbort = false;
        m_machine.pen = {};
        m_machine.sends.clear();
        m_machine.sendResults.clear();
        m_ctx.partFailed = false;
    }
    QStringList nodeTexts()
    {
        QStringList texts;
        for (const auto &m : m_machine.log().of(model::WM_SET_NODE_TEXT)) {
            EXPECT_EQ(m.wParam, 7);
            texts << m.text;
        }
        return texts;
    }
    // The symbol a Mark 2D of pitch 0.1 (10 steps) and dot size 0 at (10, 20) marked, read back
    // from its dots.
    testing_support::DataMatrixReading readMarkedSymbol()
    {
        std::set<std::pair<int, int>> dark;
        int rows = 0, columns = 0;
        for (const geometry::DrawnStroke &s : m_machine.pen.MarkedStrokes()) {
            EXPECT_TRUE(s.dot);
            const int column = (s.points.front().x - 1000) / 10, row = (s.points.front().y - 2000) / 10;
            dark.insert({row, column});
            rows = std::max(rows, row + 1);
            columns = std::max(columns, column + 1);
        }
        return testing_support::ReadDataMatrix(rows, columns,
                                               [&](int row, int column) { return dark.count({row, column}) != 0; });
    }
    // What the preview draws of the Mark Text `params` in the machine's field.
    std::vector<geometry::DrawnStroke> preview(const QString &params)
    {
        geometry::StrokeListPen pen;
        model::EvalContext eval{nullptr, false, {}};
        EXPECT_TRUE(geometry::DrawMarkText(pen, params, {m_machine.m_geometry, 0.2}, nullptr, eval));
        return pen.Strokes();
    }

    testing_support::ScopedWorkingDirectory m_workingDirectory{QStringLiteral(KAVEL_RUN_DIR)};
    testing_support::ScopedLanguage m_language{QStringLiteral(KAVEL_RESOURCES), QStringLiteral("English")};
    testing_support::RecordingDialogs m_dialogs{platform::IDABORT};
    MarkingMachine m_machine;
    platform::Event m_quit{platform::Event::Reset::Manual};
    RunContext m_ctx{m_machine, m_quit};
    std::unique_ptr<ExecNode> m_node;
};

TEST_F(MarkExecutors, TextMarksWhatThePreviewDrawsAndIncrementsForTheNextPart)
{
    const QString params = u"Simplex,A009,21,1,10,20,0,0,0,0,Left,I,1,0"_qs;
    EXPECT_EQ(run(ExecMarkText, model::NODE_MARK_TEXT, params), EXEC_DONE);
    EXPECT_EQ(m_machine.pen.Strokes(), preview(u"Simplex,A009,21,1,10,20,0,0,0,0,Left,F,,0"_qs));
    // One call per glyph; only the last one ends the mark.
    const std::vector<std::pair<bool, bool>> sends{{false, false}, {false, false}, {false, false}, {false, true}};
    EXPECT_EQ(m_machine.sends, sends);
    EXPECT_EQ(nodeTexts(), QStringList{u"A010"_qs});
    EXPECT_EQ(m_machine.log().statuses(), QStringList{u"Mark A009\n"_qs});

    // The next part of the run marks the next number.
    m_machine.pen = {};
    EXPECT_EQ(m_ctx.current->text, u"Simplex,A010,21,1,10,20,0,0,0,0,Left,I,1,0"_qs);
    EXPECT_EQ(ExecMarkText(m_ctx), EXEC_DONE);
    EXPECT_EQ(m_machine.pen.Strokes(), preview(u"Simplex,A010,21,1,10,20,0,0,0,0,Left,F,,0"_qs));
    EXPECT_EQ(nodeTexts(), (QStringList{u"A010"_qs, u"A011"_qs}));
}

TEST_F(MarkExecutors, TextSourcesAndTheMarksThatAreLeftOut)
{
    const struct {
        const char16_t *params;
        int result;
        int sends;
        QStringList nodeTexts;
        const char16_t *nodeAfter; // the record's text after the run
    } cases[] = {
        // No Mark: nothing read, marked or incremented.
        {u"Simplex,A9,21,1,10,20,0,0,0,0,L,I,1,0,Y", EXEC_DONE, 0, {}, u"Simplex,A9,21,1,10,20,0,0,0,0,L,I,1,0,Y"},
        // Nothing to mark, but the increment still runs.
        {u"Simplex,,21,1,10,20,0,0,0,0,L,I,5,0", EXEC_DONE, 0, {u"5"_qs}, u"Simplex,5,21,1,10,20,0,0,0,0,L,I,5,0"},
        // A date code marks the code of the moment and shows it.
        {u"Simplex,x,21,1,10,20,0,0,0,0,L,T,YYYY,0", EXEC_DONE, 4, {currentYear()}, u"Simplex,x,21,1,10,20,0,0,0,0,L,T,YYYY,0"},
        // The serial port is read through a port this machine does not have.
        {u"Simplex,A,21,1,10,20,0,0,0,0,L,C,*,0", EXEC_FAILED, 0, {}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.params).toStdString());
        m_machine.sends.clear();
        m_node.reset();
        const int before = int(nodeTexts().size());
        EXPECT_EQ(run(ExecMarkText, model::NODE_MARK_TEXT, QString::fromUtf16(c.params)), c.result);
        EXPECT_EQ(int(m_machine.sends.size()), c.sends);
        EXPECT_EQ(nodeTexts().mid(before), c.nodeTexts);
        if (c.nodeAfter) {
            EXPECT_EQ(m_node->text, QString::fromUtf16(c.nodeAfter));
        }
    }
}

TEST_F(MarkExecutors, TextReadThroughEitherPortIsMarkedAndShown)
{
    machine_testing::Pty pty;
    m_machine.auxPort = std::make_shared<datasources::CAuxPort>();
    datasources::AuxPortSettings aux;
    aux.port = 1;
    ASSERT_TRUE(m_machine.auxPort->OpenDevice(pty.path(), aux));
    const int tcpPort = machine_testing::FreePort();
    m_machine.tcp = std::make_shared<datasources::CTcpPort>(tcpPort, QString(), true, true, true);
    ASSERT_TRUE(m_machine.tcp->StartListenThread());
    const machine_testing::Fd peer = machine_testing::ConnectTo(tcpPort);
    ASSERT_GE(peer.get(), 0);

    const struct {
        char source;
        int peer;
        const char *sent;
        const char16_t *marked;
        QStringList statuses;
    } cases[] = {
        // The format takes what comes before the carriage return; the rest waits for the next read.
        {'C', pty.master(), "AB\rZ", u"AB", {u"Mark AB\n"_qs}},
        {'S', peer.get(), "CD\rY", u"CD", {u"Mark waiting TCP"_qs, u"Mark CD\n"_qs}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        m_machine.pen = {};
        m_node.reset();
        const int nodeTextsBefore = int(nodeTexts().size());
        const int statusesBefore = int(m_machine.log().statuses().size());
        machine_testing::WriteAll(c.peer, c.sent);
        const QString params = u"Simplex,x,21,1,10,20,0,0,0,0,Left,%1,*^M,0"_qs.arg(QChar(c.source));
        EXPECT_EQ(run(ExecMarkText, model::NODE_MARK_TEXT, params), EXEC_DONE);
        const QString marked = QString::fromUtf16(c.marked);
        EXPECT_EQ(m_machine.pen.Strokes(), preview(u"Simplex,%1,21,1,10,20,0,0,0,0,Left,F,,0"_qs.arg(marked)));
        EXPECT_EQ(nodeTexts().mid(nodeTextsBefore), QStringList{marked});
        EXPECT_EQ(m_machine.log().statuses().mid(statusesBefore), c.statuses);
    }
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('\n').toStdString();

    // A read that the machine's abort ends leaves the part unmarked.
    m_machine.m_bAbort = true;
    m_machine.portStop.request_stop();
    for (const char source : {'C', 'S'}) {
        SCOPED_TRACE(source);
        m_machine.sends.clear();
        m_node.reset();
        const int nodeTextsBefore = int(nodeTexts().size());
        EXPECT_EQ(run(ExecMarkText, model::NODE_MARK_TEXT,
                      u"Simplex,x,21,1,10,20,0,0,0,0,Left,%1,*^M,0"_qs.arg(QChar(source))),
                  EXEC_FAILED);
        EXPECT_TRUE(m_machine.sends.empty());
        EXPECT_EQ(int(nodeTexts().size()), nodeTextsBefore);
    }
}

TEST_F(MarkExecutors, ACharacterTheFontLacksEndsTheMarkAfterTheGlyphsBeforeIt)
{
    // A font of A and B alone, with no '?' or 'X' to stand in for others.
    testing_support::TempFolder folder;
    QDir(folder.path()).mkdir(u"qz"_qs);
    geometry::ShapeDesign design{21, {{u'A', 10, 0, {{'N', 0, 10, 0}}}, {u'B', 10, 0, {{'N', 0, 10, 0}}}}};
    ASSERT_EQ(geometry::WriteShapeFile(folder.filePath(u"qz/MarkTestAB.qzf"_qs), design), QString());
    testing_support::ScopedWorkingDirectory here(folder.path());
    EXPECT_EQ(run(ExecMarkText, model::NODE_MARK_TEXT, u"MarkTestAB,ACB,21,1,10,20,0,0,0,0,L,F,,0"_qs), EXEC_FAILED);
    EXPECT_EQ(m_machine.sends.size(), 1u);
    EXPECT_EQ(m_dialogs.messages().filter(u"not in the font"_qs).size(), 1);
}

TEST_F(MarkExecutors, NoPartAsksWhetherToMarkAnyway)
{
    m_machine.partPresent = false;
    const QString params = u"Simplex,A,21,1,10,20,0,0,0,0,L,F,,0"_qs;
    EXPECT_EQ(run(ExecMarkText, model::NODE_MARK_TEXT, params), EXEC_FAILED);
    EXPECT_TRUE(m_machine.sends.empty());
    m_dialogs.queueAnswer(platform::IDIGNORE);
    EXPECT_EQ(run(ExecMarkText, model::NODE_MARK_TEXT, params), EXEC_DONE);
    EXPECT_EQ(m_machine.sends.size(), 1u);
    EXPECT_EQ(m_dialogs.messages().filter(u"No part is present"_qs).size(), 2);
}

TEST_F(MarkExecutors, A2dSymbolIsMarkedReadablyAndItsIncrementShowsTheMarkedValue)
{
    // Pitch 0.1 (10 steps), dot size 0: one jump and one dot per dark module.
    const QString params = u"Auto,ASCII,SN0099,0.1,0,10,20,0,0,0,I,1"_qs;
    EXPECT_EQ(run(ExecMark2d, model::NODE_MARK_2D, params), EXEC_DONE);
    const auto reading = readMarkedSymbol();
    EXPECT_EQ(reading.error, "");
    EXPECT_EQ(reading.text, "SN0099");
    EXPECT_TRUE(m_machine.sends.back().second);
    EXPECT_EQ(nodeTexts(), QStringList{u"SN0099"_qs});
    EXPECT_EQ(m_ctx.current->text, u"Auto,ASCII,SN0100,0.1,0,10,20,0,0,0,I,1"_qs);
    EXPECT_EQ(m_machine.log().statuses(), QStringList{u"Mark 2D SN0099\n"_qs});
}

TEST_F(MarkExecutors, A2dWithADotSizeOutlinesItsModulesInSeveralCalls)
{
    EXPECT_EQ(run(ExecMark2d, model::NODE_MARK_2D, u"16x16,ASCII,1HGCM82633A004352,0.2,0.1,10,20,0,0,0,F,"_qs),
              EXEC_DONE);
    const auto marked = m_machine.pen.MarkedStrokes();
    ASSERT_FALSE(marked.empty());
    for (const auto &s : marked)
        EXPECT_EQ(s.points.size(), 5u); // a closed outline
    ASSERT_GT(m_machine.sends.size(), 1u);
    for (std::size_t i = 0; i < m_machine.sends.size(); ++i)
        EXPECT_EQ(m_machine.sends[i], std::make_pair(true, i + 1 == m_machine.sends.size()));

    // 49 dark modules fill the one list exactly: it goes as a full list, and no last call
    // follows.
    restart();
    EXPECT_EQ(run(ExecMark2d, model::NODE_MARK_2D, u"10x10,ASCII,74,0.2,0.1,10,20,0,0,0,F,"_qs), EXEC_DONE);
    EXPECT_EQ(m_machine.pen.MarkedStrokes().size(), 49u);
    EXPECT_EQ(m_machine.sends, (std::vector<std::pair<bool, bool>>{{true, false}}));
}

TEST_F(MarkExecutors, AnAbortStopsA2dAtTheNextModule)
{
    // Outlined modules: the symbol goes in several calls of up to 49 modules each.
    const QString params = u"16x16,ASCII,1HGCM82633A004352,0.2,0.1,10,20,0,0,0,F,"_qs;
    ASSERT_EQ(run(ExecMark2d, model::NODE_MARK_2D, params), EXEC_DONE);
    const std::size_t whole = m_machine.pen.MarkedStrokes().size();
    ASSERT_GT(m_machine.sends.size(), 2u);

    // An abort while the first modules are marked: the 49 outlines of the first call (245
    // elements) and no module after them.
    restart();
    m_machine.abortInSend = 1;
    EXPECT_EQ(run(ExecMark2d, model::NODE_MARK_2D, params), EXEC_FAILED);
    EXPECT_EQ(m_machine.sends, (std::vector<std::pair<bool, bool>>{{true, false}}));
    EXPECT_EQ(m_machine.pen.MarkedStrokes().size(), 49u);
    EXPECT_GT(whole, 98u);

    // An abort before the first module: nothing is marked.
    restart();
    m_machine.abortInPartCheck = true;
    EXPECT_EQ(run(ExecMark2d, model::NODE_MARK_2D, params), EXEC_FAILED);
    EXPECT_TRUE(m_machine.sends.empty());
    EXPECT_TRUE(m_machine.pen.MarkedStrokes().empty());
}

TEST_F(MarkExecutors, A2dThatCannotBeEncodedFailsThePart)
{
    for (const char16_t *params : {u"Auto,ASCII,,0.1,0,10,20,0,0,0,F,", u"10x10,ASCII,TOO LONG FOR TEN,0.1,0,10,20,0,0,0,F,"}) {
        m_dialogs.clear();
        m_machine.sends.clear();
        EXPECT_EQ(run(ExecMark2d, model::NODE_MARK_2D, QString::fromUtf16(params)), EXEC_FAILED);
        EXPECT_TRUE(m_machine.sends.empty());
        EXPECT_EQ(m_dialogs.messages().size(), 1);
    }
}

TEST_F(MarkExecutors, LogoAndPathPoint)
{
    EXPECT_EQ(run(ExecPathThru, model::NODE_PATH_THRU, u"1.5,2.5,0,0"_qs), EXEC_DONE);
    ASSERT_EQ(m_machine.sends.size(), 1u);
    EXPECT_EQ(m_machine.sends.front(), std::make_pair(true, true));
    EXPECT_TRUE(m_machine.pen.MarkedStrokes().empty());
    EXPECT_EQ(m_machine.log().statuses(), QStringList{u"Path"_qs});

    EXPECT_FALSE(m_ctx.partFailed);

    // A logo whose file is missing marks nothing and fails the part, and one not to be marked
    // reads nothing.
    m_machine.sends.clear();
    EXPECT_EQ(run(ExecMarkLogo, model::NODE_MARK_LOGO, u"NoSuchLogo,1,1,0,0,0,0,0,0,"_qs), EXEC_FAILED);
    EXPECT_TRUE(m_machine.sends.empty());
    EXPECT_TRUE(m_ctx.partFailed);
    m_ctx.partFailed = false;
    m_machine.partPresent = false;
    EXPECT_EQ(run(ExecMarkLogo, model::NODE_MARK_LOGO, u"NoSuchLogo,1,1,0,0,0,0,0,0,Y"_qs), EXEC_DONE);
    EXPECT_EQ(m_dialogs.messages().filter(u"No part"_qs).size(), 0);
    EXPECT_FALSE(m_ctx.partFailed);
}

TEST_F(MarkExecutors, AMarkWhoseStrokesDidNotAllGoOutFailsThePart)
{
    const struct {
        const char *name;
        Executor executor;
        int kind;
        const char16_t *params;
        int answer;                // of the first call
        bool whole;                // every call of the mark is made, else only the first
        const char16_t *nodeAfter; // the record's text after the run
    } cases[] = {
        // A write the operator let go: the mark goes on and uses its number, but is short.
        {"text, incomplete", ExecMarkText, model::NODE_MARK_TEXT, u"Simplex,A009,21,1,10,20,0,0,0,0,L,I,1,0",
         SEND_INCOMPLETE, true, u"Simplex,A010,21,1,10,20,0,0,0,0,L,I,1,0"},
        // The device gone: the mark stops at once and the number is marked again next time.
        {"text, interrupted", ExecMarkText, model::NODE_MARK_TEXT, u"Simplex,A009,21,1,10,20,0,0,0,0,L,I,1,0",
         SEND_INTERRUPTED, false, u"Simplex,A009,21,1,10,20,0,0,0,0,L,I,1,0"},
        {"2D, incomplete", ExecMark2d, model::NODE_MARK_2D, u"16x16,ASCII,1HGCM82633A004352,0.2,0.1,10,20,0,0,0,F,",
         SEND_INCOMPLETE, true, nullptr},
        {"2D, interrupted", ExecMark2d, model::NODE_MARK_2D, u"16x16,ASCII,1HGCM82633A004352,0.2,0.1,10,20,0,0,0,F,",
         SEND_INTERRUPTED, false, nullptr},
        {"path, interrupted", ExecPathThru, model::NODE_PATH_THRU, u"1.5,2.5,0,0", SEND_INTERRUPTED, true, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        m_node.reset();
        ASSERT_EQ(run(c.executor, c.kind, QString::fromUtf16(c.params)), EXEC_DONE);
        ASSERT_FALSE(m_ctx.partFailed);
        const std::size_t whole = m_machine.sends.size();

        restart();
        m_node.reset();
        m_machine.sendResults = {c.answer};
        EXPECT_EQ(run(c.executor, c.kind, QString::fromUtf16(c.params)), EXEC_FAILED);
        EXPECT_TRUE(m_ctx.partFailed);
        EXPECT_EQ(m_machine.sends.size(), c.whole ? whole : 1u);
        if (c.nodeAfter) {
            EXPECT_EQ(m_node->text, QString::fromUtf16(c.nodeAfter));
        }
    }

    // A point beyond what the machine's steps can count is not moved to, and the operator is
    // told why.
    restart();
    m_dialogs.clear();
    const model::MachineGeometry geometry = m_machine.m_geometry;
    m_machine.m_geometry.StepX = 2'000'000'000;
    m_machine.m_geometry.FieldX = 0x10000;
    EXPECT_EQ(run(ExecPathThru, model::NODE_PATH_THRU, u"30000,2.5,0,0"_qs), EXEC_FAILED);
    m_machine.m_geometry = geometry;
    EXPECT_TRUE(m_ctx.partFailed);
    EXPECT_TRUE(m_machine.sends.empty());
    EXPECT_EQ(m_dialogs.messages().size(), 1);
}

TEST_F(MarkExecutors, A2dMarksAllItsRunTimeDataAndOnlyThePreviewKeepsTo80Characters)
{
    // 100 digits: 50 codewords, which a 32x32 symbol holds.
    QString digits;
    for (int i = 0; i < 100; ++i)
        digits += QChar(u'0' + (i * 7) % 10);
    EXPECT_EQ(run(ExecMark2d, model::NODE_MARK_2D, u"Auto,ASCII,%1,0.1,0,10,20,0,0,0,F,"_qs.arg(digits)), EXEC_DONE);
    const auto reading = readMarkedSymbol();
    EXPECT_EQ(reading.error, "");
    EXPECT_EQ(QString::fromStdString(reading.text), digits);
    EXPECT_FALSE(m_ctx.partFailed);
}

} // namespace
