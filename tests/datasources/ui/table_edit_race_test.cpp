// Edit Table against a job's Table Put, thousands of times: the operator changes a cell in the
// grid dialog and presses OK while a job thread puts a row into the same table. Whichever comes
// first, the table keeps both, and the file, read after each round by a reader of the table
// format, is the whole table.
#include "datasources/table_file.h"
#include "datasources/ui/data_commands.h"
#include "datasources/ui/grid_dialog.h"
#include "machine/data_executors.h"
#include "model/node_types.h"
#include "tests/datasources/language_texts.h"
#include "tests/datasources/ui/widget_finder.h"
#include "tests/machine/job_test_machine.h"
#include "tests/model/fake_variables.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTreeWidget>

#include <atomic>
#include <future>
#include <map>
#include <thread>

namespace {

using namespace datasources;
using namespace datasources::ui;
using namespace testing_support;

constexpr int kRounds = 2000;
constexpr int kJobKeys = 40; // the job puts new rows first, then replaces them in turn

// The table after `rounds` rounds, as lines: the operator's row with the number of the last
// round, then the job's rows in the order they were first put, each with its last value.
QStringList TableAfter(int rounds)
{
    QStringList lines{QStringLiteral("Key\tName"), QStringLiteral("OP\t%1").arg(rounds - 1)};
    for (int key = 0; key < std::min(rounds, kJobKeys); ++key) {
        const int last = key + kJobKeys * ((rounds - 1 - key) / kJobKeys);
        lines << QStringLiteral("J%1\t%2").arg(key).arg(last);
    }
    return lines;
}

// A reader of the table format: lines ended by CR LF, cells split at TAB characters. Fails the
// test when the bytes are not such lines.
QStringList ReadTable(const QByteArray &bytes)
{
    QStringList lines;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype end = bytes.indexOf("\r\n", at);
        if (end < 0) {
            ADD_FAILURE() << "a line without its end: " << bytes.mid(at).toStdString();
            break;
        }
        const QByteArray line = bytes.mid(at, end - at);
        EXPECT_FALSE(line.contains('\n') || line.contains('\r')) << line.toStdString();
        EXPECT_EQ(line.count('\t'), 1) << line.toStdString();
        lines << QString::fromUtf8(line);
        at = end + 2;
    }
    return lines;
}

TEST(TableEditRaceTest, AJobsPutWhileTheOperatorPressesOkIsKeptAndTheFileIsAlwaysTheWholeTable)
{
    ProjectLanguage language;
    RecordingDialogs dialogs;
    TempFolder folder(TempFolder::Place::Memory);
    ScopedWorkingDirectory working(folder.path());
    FakeVariables variables;
    machine_testing::JobTestMachine machine;
    platform::Event quit(platform::Event::Reset::Manual);
    folder.write("table/parts.txt", "Key\tName\r\nOP\tstart\r\n");
    const QString path = TableFilePath(QStringLiteral("parts"));
    // The job has used the table before: the dialog works on the cached one, as jobs do.
    platform::UserMessages messages;
    ASSERT_NE(GetOrLoadTableFile(path, messages), nullptr);

    const auto ask = [&](QWidget *, const QString &) { return std::optional<QString>(path); };
    for (int round = 0; round < kRounds; ++round) {
        std::future<int> job;
        std::atomic<bool> go{false};
        WhenShown<CGridDlg>([&](CGridDlg &dialog) {
            WithId<QTreeWidget>(dialog, CGridDlg::kListId)->topLevelItem(0)->setText(1, QString::number(round));
            job = std::async(std::launch::async, [&, round] {
                while (!go.load()) {
                }
                const QString text = QStringLiteral("parts,P,J%1,%2").arg(round % kJobKeys).arg(round);
                machine::ExecNode node(model::NODE_TABLE, machine::ExecTable, model::TreeItem(), text);
                machine::RunContext ctx(machine, quit);
                ctx.current = &node;
                return machine::ExecTable(ctx);
            });
            go = true;
            Click(dialog, 1);
        });
        EditTableCommand(nullptr, ask);
        ASSERT_EQ(job.get(), machine::EXEC_DONE) << "round " << round;

        const QStringList expected = TableAfter(round + 1);
        ASSERT_EQ(GetTableFile(path)->GetLines(), expected) << "round " << round;
        ASSERT_EQ(ReadTable(folder.read("table/parts.txt")), expected) << "round " << round;
    }
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(u'\n').toStdString();
    FreeTableFiles();
}

} // namespace
