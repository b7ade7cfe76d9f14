/*
 * Tests tab-separated table files: loading splits rows at line ends and cells at tabs, saving
 * writes CRLF lines in the file's encoding, and puts, rewrites and key lookups change or read the
 * rows. Tables are shared through a cache keyed by the path without regard to case, which a new
 * document empties. Several tests run puts, gets and rewrites on threads at once, in forked
 * processes or as other users. Each test gets the project's English texts, so messages compare
 * with the language table, plus a temporary folder and a message list, and the fixture empties the
 * cache when the test ends.
 */
#include "datasources/document_data.h"
#include "datasources/table_file.h"
#include "model/kavel_doc.h"
#include "tests/datasources/language_texts.h"
#include "tests/model/fake_variables.h"
#include "tests/support/kill_campaign.h"
#include "tests/support/spare_user.h"
#include "tests/support/stopped_folder_holder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/thread_status.h"
#include "tests/support/wait_for.h"
#include "platform/atomic_save.h"
#include "platform/format.h"

#include <gtest/gtest.h>

#include <QDir>

#include <array>
#include <csignal>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <sys/wait.h>

namespace {

using namespace datasources;
using namespace testing_support;

// Tables loaded by one test never reach the next.
class TableFileTest : public ::testing::Test {
protected:
    // Empties the shared table cache, since a load in this test registers its table there and the
    // next test must not find it.
    ~TableFileTest() override { FreeTableFiles(); }

    // A failed load counts as a test failure but the table is still returned; a loaded table takes
    // the cache's entry for its path, as the Unregister case relies on.
    std::shared_ptr<CTableFile> load(const QString &path)
    {
        auto table = std::make_shared<CTableFile>();
        EXPECT_TRUE(table->Load(path, m_messages));
        return table;
    }

    // Row -1 gives the header; the column count bounds the list, so a short row comes back padded
    // with the empty texts GetCell gives.
    QStringList cells(const CTableFile &table, qint64 row) const
    {
        QStringList texts;
        for (int column = 0; column < table.GetColumnCount(); ++column)
            texts << table.GetCell(column, row);
        return texts;
    }

    // Declared first, so it is built before the folder and messages and destroyed after them,
    // keeping the texts loaded for the whole test.
    ProjectLanguage m_language;
    TempFolder m_folder;
    platform::UserMessages m_messages;
};

TEST_F(TableFileTest, ReadsHeaderAndRowsWithCellsSplitAtTabsOnly)
{
    // A 5000-character cell shows that no line length limit cuts a cell.
    const QString longCell(5000, u'x');
    // Lines end in CRLF, a bare LF and CR CR LF, and the last line has no end; commas and quotes
    // are plain text.
    const QString path = m_folder.write("parts.txt", "Key\tName\tSize\r\n"
                                                     "K1\tbolt, long\t\"a,b\"\r\n"
                                                     "K2\t" + longCell.toLatin1() + "\n"
                                                     "K3\t\t9\r\r\n"
                                                     "K4\tlast");
    const auto table = load(path);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(table->GetColumnCount(), 3);
    EXPECT_EQ(table->GetRowCount(), 4);
    EXPECT_EQ(cells(*table, -1), (QStringList{"Key", "Name", "Size"}));
    EXPECT_EQ(table->GetColumnName(2), "Size");
    EXPECT_EQ(cells(*table, 0), (QStringList{"K1", "bolt, long", "\"a,b\""}));
    EXPECT_EQ(cells(*table, 1), (QStringList{"K2", longCell, ""}));
    // The extra carriage return before the line feed is stripped with it, so the third cell reads
    // 9.
    EXPECT_EQ(cells(*table, 2), (QStringList{"K3", "", "9"}));
    EXPECT_EQ(cells(*table, 3), (QStringList{"K4", "last", ""}));
    // Rows past the end or before the header give an empty text instead of failing.
    EXPECT_EQ(table->GetCell(0, 4), "");
    EXPECT_EQ(table->GetCell(0, -2), "");
}

TEST_F(TableFileTest, MissingOrEmptyFileIsATableOfColumnsAAndB)
{
    // A path with no file and a file of zero bytes both load, without a message, as the default
    // two-column header.
    for (const QString &path : {m_folder.filePath("none.txt"), m_folder.write("empty.txt", "")}) {
        SCOPED_TRACE(path.toStdString());
        const auto table = load(path);
        EXPECT_EQ(table->GetColumnCount(), 2);
        EXPECT_EQ(table->GetRowCount(), 0);
        EXPECT_EQ(cells(*table, -1), (QStringList{"A", "B"}));
    }
    // Loading alone does not create the file.
    EXPECT_FALSE(QFileInfo::exists(m_folder.filePath("none.txt")));
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(TableFileTest, HeaderOfSeventeenColumnsIsReportedAndCutToSixteen)
{
    // Header C0 to C16 and row K, v1 to v16: seventeen columns each.
    QByteArray header = "C0";
    QByteArray row = "K";
    for (int i = 1; i < 17; ++i) {
        header += "\tC" + QByteArray::number(i);
        row += "\tv" + QByteArray::number(i);
    }
    const auto table = load(m_folder.write("wide.txt", header + "\r\n" + row + "\r\n"));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text, Text(312));
    // Column 16 was cut off, so the row's value v16 is gone and reading it gives an empty text.
    EXPECT_EQ(table->GetColumnCount(), 16);
    EXPECT_EQ(table->GetCell(15, 0), "v15");
    EXPECT_EQ(table->GetCell(16, 0), "");
}

TEST_F(TableFileTest, GetByKeyMatchesExactlyAndSetsNullWhenMissing)
{
    // Target i takes column i + 1: NAME gets Name, and EXTRA would get column 3, which this
    // three-column table lacks; the middle target is an empty item.
    FakeVariables variables;
    const std::array<model::TreeItem, 3> targets = {model::FindVariable("NAME"), model::TreeItem(),
                                                    model::FindVariable("EXTRA")};
    const auto table = load(m_folder.write("t.txt", "Key\tName\tSize\r\nab\tlower\t1\r\nAB\tupper\t2\r\n"));

    // The lookup is case-sensitive: AB finds the second row, not ab.
    EXPECT_TRUE(table->GetByKey("AB", targets));
    EXPECT_EQ(model::GetVariableValue(targets[0]), "upper");
    EXPECT_EQ(model::GetVariableValue(targets[2]), ""); // beyond the table's columns

    // A miss sets the targets to (Null).
    EXPECT_FALSE(table->GetByKey("Ab", targets));
    EXPECT_EQ(model::GetVariableValue(targets[0]), "(Null)");

    const auto missing = load(m_folder.filePath("missing.txt"));
    // A value set just before is overwritten with (Null) too when the table holds no such key.
    variables.set("NAME", "old");
    EXPECT_FALSE(missing->GetByKey("K", targets));
    EXPECT_EQ(model::GetVariableValue(targets[0]), "(Null)");
}

TEST_F(TableFileTest, PutReplacesAKeyOrAppendsAndSavesWithCrLf)
{
    const QString path = m_folder.write("t.txt", "Key\tName\nA\t1\nB\t2\n");
    const auto table = load(path);
    // The third value has no column in a two-column table and is dropped.
    const std::array<QString, 3> replace = {"B", "two", "ignored"};
    const std::array<QString, 2> append = {"b", "small"};
    // With true the row whose key is B takes the new value; with false, b is appended though it
    // differs from B only in case.
    ASSERT_TRUE(table->AddRow(replace, true, nullptr));
    ASSERT_TRUE(table->AddRow(append, false, nullptr));
    ASSERT_TRUE(table->Save(m_messages));
    // The save writes every line with CRLF and a final line end, though the file was read with LF.
    EXPECT_EQ(m_folder.read("t.txt"), "Key\tName\r\nA\t1\r\nB\ttwo\r\nb\tsmall\r\n");
    EXPECT_TRUE(m_messages.empty());

    // A missing table is written once it is saved.
    const auto created = load(m_folder.filePath("new.txt"));
    ASSERT_TRUE(created->Save(m_messages));
    // A table whose file did not exist saves as its default header.
    EXPECT_EQ(m_folder.read("new.txt"), "A\tB\r\n");
}

TEST_F(TableFileTest, SaveKeepsAnUnchangedFileAndTheFileEncoding)
{
    const QByteArray untouched = "Key\tName\nK\tv"; // LF lines, no final line end
    const auto same = load(m_folder.write("same.txt", untouched));
    // Nothing was changed, so the file's bytes come back as they were, LF ends and missing last
    // line end included.
    ASSERT_TRUE(same->Save(m_messages));
    EXPECT_EQ(m_folder.read("same.txt"), untouched);

    // The file holds the Latin-1 byte E9; it reads as é, and the added row is saved with Latin-1
    // bytes as well.
    const auto latin = load(m_folder.write("latin.txt", "Key\tName\r\nK\tcaf\xE9\r\n"));
    EXPECT_EQ(latin->GetCell(1, 0), QString::fromUtf8("caf\u00e9"));
    const std::array<QString, 2> row = {"L", QString::fromUtf8("\u00e0 la")};
    latin->AddRow(row, false, nullptr);
    ASSERT_TRUE(latin->Save(m_messages));
    EXPECT_EQ(m_folder.read("latin.txt"), "Key\tName\r\nK\tcaf\xE9\r\nL\t\xE0 la\r\n");
}

// Text 313, then the file and the system's reason.
void ExpectCannotWrite(const QString &message, const QString &path, const QString &reason)
{
    // Only checks that the text starts with text 313 on a line of its own and names the path and
    // reason somewhere.
    EXPECT_TRUE(message.startsWith(Text(313) + u'\n')) << message.toStdString();
    EXPECT_TRUE(message.contains(path)) << message.toStdString();
    EXPECT_TRUE(message.contains(reason)) << message.toStdString();
}

TEST_F(TableFileTest, SaveFailuresAreReportedAndNothingIsWrittenOver)
{
    // The folder does not exist, so the save fails and the message names that folder with the
    // system's reason.
    const auto nowhere = load(m_folder.filePath("no folder/t.txt"));
    EXPECT_FALSE(nowhere->Save(m_messages));
    ASSERT_EQ(m_messages.size(), 1u);
    ExpectCannotWrite(m_messages[0].text, m_folder.filePath("no folder"), "No such file or directory");

    // A file that exists but cannot be read is never replaced by an empty table.
    const QString fifo = m_folder.filePath("fifo.txt");
    // A FIFO exists but is no regular file, so loading it gives one message.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    m_messages.clear();
    const auto unreadable = load(fifo);
    EXPECT_EQ(m_messages.size(), 1u);
    // The table did not load, so the save is refused instead of putting an empty table in place of
    // the FIFO.
    EXPECT_FALSE(unreadable->Save(m_messages));
    ExpectCannotWrite(m_messages.back().text, fifo, "could not be read");
    // The path is still the FIFO, not a regular file a save would have made.
    EXPECT_FALSE(QFileInfo(fifo).isFile());
}

// An operator's Table Put into a table of another user, in a folder all may write: the table
// is not saved, text 313 says why, and the file stays as it was, its owner's. (The operator is
// a user of its own: root may write any file.)
TEST_F(TableFileTest, APutIntoATableItsOperatorMayNotWriteIsRefusedWithTheReason)
{
    // SpareUser gives a user id only when the test runs as root.
    const std::optional<uid_t> operatorUser = SpareUser();
    if (!operatorUser)
        GTEST_SKIP() << "running the operator as a user of its own needs root";
    // A folder everyone may write lets the operator create files there, so the refusal can come
    // only from the file's own 0644 mode.
    ASSERT_EQ(::chmod(QFile::encodeName(m_folder.path()).constData(), 0777), 0);
    const QByteArray original = "Key\tName\r\nK1\tbolt\r\n";
    const QString path = m_folder.write("parts.txt", original);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    // The child succeeds only when the put failed with exactly one message; that message comes
    // back in put.text.
    const ChildReport put = RunAsUser(*operatorUser, [&](std::string &report) {
        platform::UserMessages messages;
        const auto table = load(path);
        const std::array<QString, 2> row = {"K2", "nut"};
        const bool saved = table->Put(row, messages);
        for (const platform::UserMessage &message : messages)
            report += message.text.toStdString();
        return !saved && messages.size() == 1;
    });
    EXPECT_TRUE(put.succeeded) << put.text;
    ExpectCannotWrite(QString::fromStdString(put.text), path, "Permission denied");
    EXPECT_EQ(m_folder.read("parts.txt"), original);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The file still belongs to root, so it was not replaced by a new file the operator would own.
    EXPECT_EQ(status.st_uid, 0u);
    // No save copy was left beside the table.
    EXPECT_TRUE(SaveCopies(m_folder.path(), "parts.txt").empty());
}

TEST_F(TableFileTest, CacheIsKeyedByUpperCasedPathAndNeverRereads)
{
    const QString path = m_folder.write("parts.txt", "Key\tName\r\nK\tfirst\r\n");
    // Writing the file does not put it in the cache; a load does.
    EXPECT_EQ(GetTableFile(path), nullptr);
    const auto table = GetOrLoadTableFile(path, m_messages);
    // Lower- and upper-cased paths find the same entry, while GetPath keeps the case it was given.
    EXPECT_EQ(GetTableFile(path.toLower()), table);
    EXPECT_EQ(GetTableFile(path.toUpper()), table);
    EXPECT_EQ(table->GetPath(), path);

    // Another program's edit is seen only after the cache is emptied (a new document).
    m_folder.write("parts.txt", "Key\tName\r\nK\tsecond\r\n");
    // The cached table comes back without the changed file being read.
    EXPECT_EQ(GetOrLoadTableFile(path, m_messages)->GetCell(1, 0), "first");
    FreeTableFiles();
    EXPECT_EQ(GetTableFile(path), nullptr);
    EXPECT_EQ(table->GetCell(1, 0), "first"); // a holder keeps its table
    EXPECT_EQ(GetOrLoadTableFile(path, m_messages)->GetCell(1, 0), "second");

    // A table that another load replaced in the cache does not take the newer one out.
    const auto newer = load(path);
    // table lost its entry when the cache was emptied, so unregistering it leaves newer's entry in
    // place.
    table->Unregister();
    EXPECT_EQ(GetTableFile(path), newer);
    newer->Unregister();
    EXPECT_EQ(GetTableFile(path), nullptr);
}

TEST_F(TableFileTest, ClearDefineAndColumnNamesRebuildTheTable)
{
    const QString path = m_folder.write("t.txt", "Key\tName\r\nK\tv\r\n");
    const auto table = load(path);
    // Clear leaves no header at all, so the row count is -1, not 0.
    table->Clear();
    EXPECT_EQ(table->GetRowCount(), -1);
    table->Define(3, 0);
    const std::array<QString, 16> names = {"P", "Q", "R", "S"};
    // Sixteen name slots are given, but only as many as the table's three columns are used, so S
    // is dropped.
    table->SetColumnNames(names);
    const std::array<QString, 3> row = {"k", "1", "2"};
    // With replace set and no row of that key, the row is appended.
    table->AddRow(row, true, nullptr);
    EXPECT_EQ(table->GetLines(), (QStringList{"P\tQ\tR", "k\t1\t2"}));
    EXPECT_EQ(table->GetRowCount(), 1);
}

TEST_F(TableFileTest, ACellNeverHoldsATabOrALineBreak)
{
    const QByteArray before = "Key\tName\r\nK1\tbolt\r\n";
    const QString path = m_folder.write("parts.txt", before);
    const auto table = load(path);
    // Each refused character is shown in caret notation: line feed ^J, carriage return ^M, TAB ^I.
    const struct {
        const char *name;
        std::array<QString, 2> row;
        QString shown; // the refused text as the message names it
    } cases[] = {
        {"line feed in a value", {"K2", "x\ny"}, "x^Jy"},
        {"carriage return in a value", {"K2", "x\ry"}, "x^My"},
        {"TAB in a value", {"K2", "x\ty"}, "x^Iy"},
        {"line feed in the key", {"K\n2", "y"}, "K^J2"},
        {"line break replacing a row", {"K1", "\r\n"}, "^M^J"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        // Put refuses before changing anything, with one message of text 360 naming the refused
        // text.
        EXPECT_FALSE(table->Put(c.row, m_messages));
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0].text, platform::Format(Text(360), c.shown));
        EXPECT_TRUE(m_messages[0].text.contains(c.shown)) << m_messages[0].text.toStdString();
        EXPECT_FALSE(table->RefuseCellText(c.row[0] + c.row[1]).isEmpty());
        // AddRow refuses the same row; the table's lines and the file stay as first loaded.
        EXPECT_FALSE(table->AddRow(c.row, false, nullptr));
        EXPECT_EQ(table->GetLines(), (QStringList{"Key\tName", "K1\tbolt"}));
        EXPECT_EQ(m_folder.read("parts.txt"), before);
    }
    // Commas, quotes and semicolons need no refusal, so the reason is empty.
    EXPECT_EQ(TableCellRefusal(u"plain, \"quoted\" ; text"), QString());

    // Names are cells of the header.
    table->Clear();
    const std::array<QString, 2> names = {"Key", "Na\tme"};
    table->SetColumnNames(names);
    // A TAB in a name refuses the whole header, so the cleared table keeps no lines.
    EXPECT_EQ(table->GetLines(), QStringList());

    // A value beyond the table's columns is not stored, and so does not count.
    const auto other = load(m_folder.write("other.txt", before));
    const std::array<QString, 3> wide = {"K2", "nut", "not\nstored"};
    m_messages.clear();
    // The third value, with its line feed, falls outside the two columns and is dropped unchecked,
    // so the put succeeds and appends K2 nut.
    EXPECT_TRUE(other->Put(wide, m_messages));
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(m_folder.read("other.txt"), before + "K2\tnut\r\n");
}

TEST_F(TableFileTest, ARewriteKeepsTheRowsPutWhileTheOperatorEdited)
{
    const QString path = m_folder.write("parts.txt", "Key\tName\r\nK1\tbolt\r\nK2\tnut\r\nK3\twasher\r\n");
    const auto table = load(path);
    // The snapshot stands for the copy shown to the operator for editing.
    const GridContents shown = table->GetContents();
    EXPECT_EQ(shown.definition.fieldCount, 2);
    EXPECT_EQ(shown.definition.names[1], "Name");
    EXPECT_EQ(shown.rows, (std::vector<QStringList>{{"K1", "bolt"}, {"K2", "nut"}, {"K3", "washer"}}));

    // Jobs put meanwhile: a new row, and a new value for a row the operator deletes.
    const std::array<QString, 2> added = {"K4", "pin"};
    const std::array<QString, 2> replaced = {"K3", "spring"};
    // Both puts come after the snapshot, as jobs running while the operator edits.
    ASSERT_TRUE(table->Put(added, m_messages));
    ASSERT_TRUE(table->Put(replaced, m_messages));

    // The operator renamed the second column, edited K1, deleted K2 and K3 and added K9.
    GridDefinition definition = shown.definition;
    definition.names[1] = "Part";
    const std::vector<QStringList> rows = {{"K1", "screw"}, {"K9", "rivet"}};
    // Rows put since the snapshot are kept after the new rows: K3 spring and K4 pin follow K1 and
    // K9, though the operator deleted K3, while K2, not put since, stays deleted.
    EXPECT_TRUE(table->Rewrite(definition, rows, &shown).empty());
    ASSERT_TRUE(table->Save(m_messages));
    EXPECT_EQ(m_folder.read("parts.txt"), "Key\tPart\r\nK1\tscrew\r\nK9\trivet\r\nK3\tspring\r\nK4\tpin\r\n");
    EXPECT_TRUE(m_messages.empty());

    // A table loaded again since the operator's copy was read has nothing of it to keep.
    const GridContents before = table->GetContents();
    // The snapshot was taken before this reload, so the K4 put made after it is not carried over
    // and only the given row remains.
    table->Load(path, m_messages);
    ASSERT_TRUE(table->Put(added, m_messages));
    EXPECT_TRUE(table->Rewrite(definition, {{"K1", "only"}}, &before).empty());
    EXPECT_EQ(table->GetLines(), (QStringList{"Key\tPart", "K1\tonly"}));

    // A name the header cannot hold refuses the whole rewrite.
    definition.names[1] = "Pa\nrt";
    // A name the header cannot hold refuses every row, each with the header's reason, and the
    // table stays as it was.
    const std::vector<RefusedRow> refused = table->Rewrite(definition, {{"K7", "x"}, {"K8", "y"}}, nullptr);
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[1].first, "K8");
    EXPECT_EQ(refused[1].reason, platform::Format(Text(360), u"Pa^Jrt"));
    EXPECT_EQ(table->GetLines(), (QStringList{"Key\tPart", "K1\tonly"}));

    // A row the file cannot hold is left out and said why; the others are written.
    definition.names[1] = "Part";
    // Only the row with a TAB is refused, at index 0; K8 replaces the table's rows.
    const std::vector<RefusedRow> left = table->Rewrite(definition, {{"K7", "x\ty"}, {"K8", "y"}}, nullptr);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].index, 0);
    EXPECT_EQ(left[0].reason, platform::Format(Text(360), u"x^Iy"));
    EXPECT_EQ(table->GetLines(), (QStringList{"Key\tPart", "K8\ty"}));
}

TEST_F(TableFileTest, LoadingRemovesTheCopiesKilledSavesLeftAndSavingKeepsThePermissions)
{
    const QString path = m_folder.write("parts.txt", "Key\tName\r\n");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    // A copy named after the table with a leading dot and a save suffix is taken as left by a
    // killed save; the copy for other.txt belongs to another table.
    m_folder.write(".parts.txt.save-Xy12Zq", "Key\tNa");
    m_folder.write(".other.txt.save-Xy12Zq", "another table's");
    const auto table = load(path);
    EXPECT_TRUE(SaveCopies(m_folder.path(), "parts.txt").empty());
    EXPECT_EQ(SaveCopies(m_folder.path(), "other.txt").size(), 1u);

    const std::array<QString, 2> row = {"K1", "bolt"};
    ASSERT_TRUE(table->Put(row, m_messages));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The put's save keeps the file's 0640 mode instead of a fresh file's mode.
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST_F(TableFileTest, ANewOrOpenedDocumentReadsTablesAgain)
{
    const QString path = m_folder.write("parts.txt", "Key\tName\r\nK\tfirst\r\n");
    model::CKavelDoc doc;
    // After this call, starting a new document empties the table cache, so the changed file is
    // read again.
    ReleaseDataWithContents(doc);
    GetOrLoadTableFile(path, m_messages);
    m_folder.write("parts.txt", "Key\tName\r\nK\tsecond\r\n");
    doc.OnNewDocument();
    EXPECT_EQ(GetTableFile(path), nullptr);
    EXPECT_EQ(GetOrLoadTableFile(path, m_messages)->GetCell(1, 0), "second");
}

TEST_F(TableFileTest, JobThreadsAndTheUserInterfaceShareTables)
{
    FakeVariables variables;
    const QString path = m_folder.write("shared.txt", "Key\tValue\r\n");
    constexpr int kThreads = 4;
    constexpr int kRows = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&path, t] {
            platform::UserMessages messages;
            for (int i = 0; i < kRows; ++i) {
                const auto table = GetOrLoadTableFile(path, messages);
                const std::array<QString, 2> row = {QStringLiteral("T%1-%2").arg(t).arg(i), QString::number(i)};
                table->AddRow(row, false, nullptr);
                table->GetByKey(row[0], {});
                table->GetCell(1, table->GetRowCount() - 1);
            }
        });
    // The user interface reads the same tables meanwhile.
    for (int i = 0; i < kRows; ++i)
        if (const auto table = GetTableFile(path))
            table->GetLines();
    for (std::thread &thread : threads)
        thread.join();
    // No append is lost: the file began with only a header, so 4 × 50 gives 200 rows.
    EXPECT_EQ(GetTableFile(path)->GetRowCount(), kThreads * kRows);
}

TEST_F(TableFileTest, APutOnAnotherThreadDuringARewriteIsKept)
{
    const QString path = m_folder.write("race.txt", "Key\tName\r\nOP\tstart\r\n");
    const auto table = load(path);
    constexpr int kRounds = 100;
    for (int round = 0; round < kRounds; ++round) {
        const GridContents shown = table->GetContents();
        GridDefinition definition = shown.definition;
        std::vector<QStringList> rows = shown.rows;
        // The operator's edit sets OP's value to the round number.
        rows[0][1] = QString::number(round);
        // The job's key is J0 to J6 by round % 7, so rounds 0 to 6 add rows and later rounds
        // replace one.
        std::thread job([&table, round] {
            platform::UserMessages messages;
            const std::array<QString, 2> row = {QStringLiteral("J%1").arg(round % 7), QString::number(round)};
            table->Put(row, messages);
        });
        EXPECT_TRUE(table->Rewrite(definition, rows, &shown).empty());
        job.join();
        const QStringList lines = table->GetLines();
        ASSERT_EQ(lines.value(1), QStringLiteral("OP\t%1").arg(round)) << "round " << round;
        ASSERT_TRUE(lines.contains(QStringLiteral("J%1\t%2").arg(round % 7).arg(round))) << "round " << round;
        // Header, OP and one line per distinct J key: round 2 gives 2 + 3 = 5 lines, round 10
        // gives 2 + 7 = 9.
        ASSERT_EQ(lines.size(), 2 + std::min(round + 1, 7)) << "round " << round;
    }
}

TEST(TableFilePathTest, NamesAreInTheTableFolderAndPathsStandAsGiven)
{
    TempFolder folder;
    ScopedWorkingDirectory working(folder.path());
    ASSERT_TRUE(QDir(folder.path()).mkdir("table"));
    // A bare name goes into the table folder under the working directory, with .txt added.
    EXPECT_EQ(TableFilePath("parts"), folder.filePath("table/parts.txt"));
    EXPECT_EQ(TableFilePath("/data/parts.txt"), "/data/parts.txt");
    // Backslashes become slashes and the relative path is completed from the working directory.
    EXPECT_EQ(TableFilePath("data\\parts.txt"), folder.filePath("data/parts.txt"));
}

// A put whose save waits for its folder (another program's save, stopped, holds it) keeps no
// one else waiting on the table: a get reads the table as the last put left it, and another
// put changes it and waits for the folder in its turn. Once the folder is free, the file holds
// every row.
TEST_F(TableFileTest, AGetAndAnotherPutGoOnWhileAPutThreadWaitsForItsFolder)
{
    const QString path = m_folder.write("parts.txt", "Key\tName\r\nk1\tone\r\n");
    const auto table = load(path);
    // The old limit is kept for restoring at the end; ten minutes keeps both puts waiting while
    // the folder is held.
    const auto limit = platform::SaveFolderLock::WaitLimit();
    platform::SaveFolderLock::SetWaitLimit(std::chrono::minutes(10));

    pid_t writer = -1;
    // A forked process takes the folder and is stopped, so a save in that folder has to wait.
    ASSERT_NO_FATAL_FAILURE(testing_support::ForkStoppedFolderHolder(m_folder.filePath("other.txt"), writer));

    const std::array<std::array<QString, 2>, 2> rows = {{{"k2", "two"}, {"k3", "three"}}};
    std::array<std::promise<pid_t>, 2> started;
    std::vector<std::future<bool>> puts;
    for (std::size_t n = 0; n < rows.size(); ++n) {
        puts.push_back(std::async(std::launch::async, [&, n] {
            // Each thread gives its id so the test waits until that put sleeps on the folder
            // before starting the next, which orders k2 before k3.
            started[n].set_value(::gettid());
            platform::UserMessages messages;
            return table->Put(rows[n], messages);
        }));
        const pid_t thread = started[n].get_future().get();
        EXPECT_TRUE(WaitFor([&] { return IsAsleep(::getpid(), thread); }));
    }
    // The get must finish while both puts still wait, and it finds k3, which the second put added
    // in memory.
    std::future<bool> get = std::async(std::launch::async, [&] { return table->GetByKey("k3", {}); });
    EXPECT_EQ(get.wait_for(kWaitPatience), std::future_status::ready);
    // Nothing of either put is on disk yet.
    EXPECT_EQ(m_folder.read("parts.txt"), "Key\tName\r\nk1\tone\r\n");

    // Resuming the holder lets it finish and free the folder.
    ASSERT_EQ(::kill(writer, SIGCONT), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(get.get());
    for (std::future<bool> &put : puts)
        EXPECT_TRUE(put.get());
    platform::SaveFolderLock::SetWaitLimit(limit);
    EXPECT_EQ(m_folder.read("parts.txt"), "Key\tName\r\nk1\tone\r\nk2\ttwo\r\nk3\tthree\r\n");
}

// A folder set up as the package sets its log folder: owned by the operators' group, setgid,
// with a default list that lets the group read and write. A table that one operator's put
// makes there gets what a plain create gives (-rw-rw----), and the next operator's put works.
TEST_F(TableFileTest, ANewTableInAFolderSharedByTheGroupIsSavedNextByAnotherOperator)
{
    const std::optional<uid_t> spare = SpareUser();
    if (!spare)
        GTEST_SKIP() << "running the operators as users of their own needs root";
    // The operators' group id is derived as spare + 2; both operators, spare and spare + 1, get it
    // as an extra group.
    const gid_t operators[] = {gid_t(*spare + 2)};
    const QByteArray folder = QFile::encodeName(m_folder.path());
    ASSERT_EQ(::chown(folder.constData(), 0, operators[0]), 0);
    // Setgid makes new files take the folder's group; owner and group get full access, others
    // none.
    ASSERT_EQ(::chmod(folder.constData(), 02770), 0);
    // The stored default list user::rw-,group::rw-,other::---: a version, then tag, permissions
    // and id of each entry.
    const std::uint32_t list[] = {2, 0x01 | (6u << 16), 0xFFFFFFFFu, 0x04 | (6u << 16), 0xFFFFFFFFu, 0x20, 0xFFFFFFFFu};
    // Stored as the folder's default ACL, so files made in it start from these entries.
    ASSERT_EQ(::setxattr(folder.constData(), "system.posix_acl_default", list, sizeof list, 0), 0);
    const QString path = m_folder.filePath("parts.txt");
    const QString plain = m_folder.filePath("plain.txt");

    const auto putAs = [&](uid_t user, const std::array<QString, 2> &row) {
        return RunAsUser(user, gid_t(user), operators, [&](std::string &report) {
            ::umask(022);
            if (!QFileInfo::exists(plain))
                ::close(::open(QFile::encodeName(plain).constData(), O_WRONLY | O_CREAT | O_EXCL, 0666));
            platform::UserMessages messages;
            const auto table = load(path);
            const bool saved = table->Put(row, messages);
            for (const platform::UserMessage &message : messages)
                report += message.text.toStdString();
            return saved;
        });
    };
    // The first put creates the table with the default header A B and appends Key Name as a row.
    const ChildReport first = putAs(*spare, {"Key", "Name"});
    ASSERT_TRUE(first.succeeded) << first.text;
    struct stat made {};
    struct stat oracle {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &made), 0);
    ASSERT_EQ(::stat(QFile::encodeName(plain).constData(), &oracle), 0);
    EXPECT_EQ(made.st_mode & 07777, 0660u) << std::oct << made.st_mode;
    EXPECT_EQ(made.st_mode, oracle.st_mode) << std::oct << made.st_mode << " " << oracle.st_mode;
    // The group comes from the setgid folder, not from the user's own group.
    EXPECT_EQ(made.st_gid, operators[0]);

    // The second operator does not own the file, so its put can save only through the group's
    // write permission.
    const ChildReport next = putAs(*spare + 1, {"K1", "bolt"});
    EXPECT_TRUE(next.succeeded) << next.text;
    EXPECT_EQ(m_folder.read("parts.txt"), "A\tB\r\nKey\tName\r\nK1\tbolt\r\n");
}

} // namespace
