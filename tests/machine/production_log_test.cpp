/*
 * Tests how production records are appended to a UTF-16LE CSV log: the header on a new file,
 * quoting, the mode of a new file, and that concurrent or killed writers lose no line and leave no
 * torn record. The test binary doubles as a writer. startWriter reruns it with environment
 * variables that turn on only the WritesLinesWhenAsked test, which appends lines. The other tests
 * read the file back through lines() and parseRecord, which decode and split it without calling
 * the code under test.
 */
#include "machine/production_log.h"

#include "tests/support/child_process.h"
#include "tests/support/spare_user.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using machine::AppendProductionLine;
using machine::FormatProductionLine;
using machine::ProductionRecord;

// The environment variables that turn a run of this program into a writer of the log.
constexpr char kWriterPath[] = "KAVEL_PRODUCTION_LOG_WRITER";
constexpr char kWriterName[] = "KAVEL_PRODUCTION_LOG_NAME";
constexpr char kWriterLines[] = "KAVEL_PRODUCTION_LOG_LINES"; // 0: until killed
// Lines each writer appends in the concurrent test, so the file must end up with 1 + 2 × 400 = 801
// lines.
constexpr int kLinesPerWriter = 400;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty, so the checks that follow fail on its content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A reader of the log's lines written independently of the writer: RFC 4180 quoting, five
// columns, a time of the fixed form and a known result. nullopt for anything else.
std::optional<ProductionRecord> parseRecord(const QString &line)
{
    QStringList fields;
    QString field;
    // `quoted` is true inside a quoted field. `wasQuoted` stays true from the opening quote until
    // the next comma, so any character after a closing quote makes the line unreadable.
    bool quoted = false, wasQuoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one literal quote, and the index skips the
            // second one: "say ""hi""" yields say "hi".
            if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"' && field.isEmpty() && !wasQuoted) {
            // A quote opens a quoted field only at the very start of a field, and only once per
            // field.
            quoted = wasQuoted = true;
        } else if (c == u',') {
            fields << field;
            field.clear();
            wasQuoted = false;
        } else if (c == u'"' || wasQuoted) {
            // A stray quote in an unquoted field, or text after a closing quote, refuses the line.
            return std::nullopt;
        } else {
            field += c;
        }
    }
    // A quote still open at the end of the line means the line was cut, so it is not a record.
    if (quoted)
        return std::nullopt;
    // The last field has no comma after it, so it is added here. An empty line therefore yields
    // one field and fails the column count.
    fields << field;
    // Only the fixed form of four-digit year, two-digit month and day, then hours, minutes and
    // seconds passes. The static regex is compiled once for every call.
    static const QRegularExpression time(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"_qs);
    if (fields.size() != 5 || !time.match(fields[0]).hasMatch() || (fields[4] != u"SUCCESS" && fields[4] != u"FAIL"))
        return std::nullopt;
    // SUCCESS becomes true and FAIL, the only other result accepted above, becomes false.
    return ProductionRecord{fields[0], fields[1], fields[2], fields[3], fields[4] == u"SUCCESS"};
}

// The file's lines after the header, split at CR LF outside quotes; `complete` is false when
// the last line has no CR LF.
QStringList lines(const QByteArray &bytes, bool *complete = nullptr)
{
    // The log holds UTF-16LE with no byte-order mark, as the header test shows. A stateless
    // decoder carries nothing over between calls, so the whole file is decoded in this one call.
    QStringDecoder decoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
    const QString text = decoder(bytes);
    QStringList result;
    QString line;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Every quote toggles the state. A doubled quote inside a quoted field therefore toggles
        // twice and stays quoted, and a CR LF inside quotes remains part of the line.
        if (text[i] == u'"')
            quoted = !quoted;
        // Only a CR directly followed by LF outside quotes ends a line. A lone CR or LF stays
        // inside the line.
        if (!quoted && text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            result << line;
            line.clear();
            quoted = false;
            ++i;
        } else {
            line += text[i];
        }
    }
    // An empty remainder means the file ended right after a CR LF. "a\r\nb" gives a and b with
    // `complete` false. The header line is returned as the first entry.
    if (complete)
        *complete = line.isEmpty();
    if (!line.isEmpty())
        result << line;
    return result;
}

// Writes the lines asked for by the environment, when this run is a writer; else skipped.
TEST(ProductionLogWriter, WritesLinesWhenAsked)
{
    // An empty path means this is an ordinary test run rather than a writer started by
    // startWriter.
    const QString path = qEnvironmentVariable(kWriterPath);
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as a writer process";
    const QString name = qEnvironmentVariable(kWriterName);
    // qEnvironmentVariableIntValue gives 0 for a missing or non-numeric value, which here means
    // writing until killed.
    const int count = qEnvironmentVariableIntValue(kWriterLines);
    for (int i = 0; count == 0 || i < count; ++i) {
        // Job names are the writer's name, a dash and the line's index, such as A-17, so every
        // line can be told apart. Results alternate between SUCCESS and FAIL.
        const ProductionRecord record{u"2026-01-02 03:04:05"_qs, u"host"_qs, u"user"_qs,
                                      name + u'-' + QString::number(i), i % 2 == 0};
        // A failed append fails this test, so the writer process exits nonzero and the parent's
        // wait reports it.
        ASSERT_TRUE(AppendProductionLine(path, FormatProductionLine(record)));
    }
}

class ProductionLog : public ::testing::Test {
protected:
    // Starts a copy of this binary filtered to the writer test and points it at this fixture's log
    // through the environment. A `count` of 0 writes until the process is killed. The caller owns
    // the process and must wait for it or kill it.
    std::unique_ptr<testing_support::ChildProcess> startWriter(const QString &name, int count)
    {
        testing_support::ChildProcess::Options options;
        options.environment = {{kWriterPath, m_path.toStdString()},
                               {kWriterName, name.toStdString()},
                               {kWriterLines, std::to_string(count)}};
        auto process = std::make_unique<testing_support::ChildProcess>(
            QCoreApplication::applicationFilePath().toStdString(),
            std::vector<std::string>{"--gtest_filter=ProductionLogWriter.WritesLinesWhenAsked"}, options);
        EXPECT_TRUE(process->started());
        return process;
    }

    testing_support::TempFolder m_folder;
    // m_path is built from m_folder, so m_folder must stay declared first. Each test gets a fresh
    // folder, so the log starts absent.
    QString m_path = m_folder.path() + u"/production.csv"_qs;
};

TEST_F(ProductionLog, NewFileStartsWithTheHeaderThenLinesAreAppended)
{
    const ProductionRecord first{u"2024-03-05 14:07:09"_qs, u"PC1"_qs, u"anna"_qs, u"UNTITLED"_qs, true};
    ASSERT_TRUE(AppendProductionLine(m_path, FormatProductionLine(first)));
    // The header in UTF-16LE: TIME,COMPUTER,USER,FILE,RESULT plus CR LF is 32 characters, so 64
    // bytes, with nothing before them.
    const QByteArray header = QByteArray("T\0I\0M\0E\0,\0C\0O\0M\0P\0U\0T\0E\0R\0,\0U\0S\0E\0R\0,\0F\0I\0L\0E\0,\0"
                                         "R\0E\0S\0U\0L\0T\0\r\0\n\0",
                                         64);
    QByteArray bytes = readFile(m_path);
    ASSERT_EQ(bytes.left(64), header);
    const QString line = u"2024-03-05 14:07:09,PC1,anna,UNTITLED,SUCCESS\r\n"_qs;
    // The record follows in the same encoding, two bytes per character, ending in CR LF.
    EXPECT_EQ(bytes.mid(64), QByteArray(reinterpret_cast<const char *>(line.utf16()), line.size() * 2));

    // Appending keeps everything before the end; no second header.
    const ProductionRecord second{u"2024-03-05 14:07:10"_qs, u"PC1"_qs, u"anna"_qs, u"Job"_qs, false};
    ASSERT_TRUE(AppendProductionLine(m_path, FormatProductionLine(second)));
    const QByteArray after = readFile(m_path);
    // The second append must leave the earlier bytes untouched and only grow the file at its end.
    EXPECT_TRUE(after.startsWith(bytes));
    // chopped(2) drops the CR LF, which lines() strips as well.
    EXPECT_EQ(lines(after), (QStringList{u"TIME,COMPUTER,USER,FILE,RESULT"_qs, line.chopped(2),
                                         u"2024-03-05 14:07:10,PC1,anna,Job,FAIL"_qs}));
}

TEST_F(ProductionLog, FieldsWithSeparatorsAreQuoted)
{
    const struct {
        const char16_t *job;
        const char16_t *written;
    } cases[] = {
        {u"plain job", u"plain job"},
        {u"a,b", u"\"a,b\""},
        {u"say \"hi\"", u"\"say \"\"hi\"\"\""},
        {u"two\r\nlines", u"\"two\r\nlines\""},
    };
    for (const auto &c : cases) {
        // The user field always holds a comma, so each line has at least two quoted columns.
        const ProductionRecord record{u"2024-03-05 14:07:09"_qs, u"PC"_qs, u"u,v"_qs, QString::fromUtf16(c.job), true};
        const QString line = FormatProductionLine(record);
        EXPECT_EQ(line, u"2024-03-05 14:07:09,PC,\"u,v\","_qs + QString::fromUtf16(c.written) + u",SUCCESS\r\n"_qs);
        // The independent reader must recover the original job text, including a quote or a CR LF
        // inside quotes.
        const std::optional<ProductionRecord> read = parseRecord(line.chopped(2));
        ASSERT_TRUE(read) << line.toStdString();
        EXPECT_EQ(read->job, QString::fromUtf16(c.job));
        EXPECT_EQ(read->user, u"u,v"_qs);
    }
}

TEST_F(ProductionLog, UnwritableOrSwitchedOffLogTouchesNothing)
{
    const QString missing = m_folder.path() + u"/no/such/folder/log.csv"_qs;
    // An append into a folder that does not exist fails without creating the folder or the file.
    EXPECT_FALSE(AppendProductionLine(missing, u"x\r\n"));
    EXPECT_FALSE(QFileInfo::exists(missing));
    // WriteProductionLog returns nothing, so the test can only check that no file appeared.
    machine::WriteProductionLog(missing, u"Job"_qs, true);
    EXPECT_FALSE(QFileInfo::exists(missing));

    // An empty path writes nothing. The file at m_path then holds only the header and the single
    // FAIL record from the next call.
    machine::WriteProductionLog(QString(), u"Job"_qs, true); // switched off
    machine::WriteProductionLog(m_path, u"Job"_qs, false);
    const QStringList written = lines(readFile(m_path));
    ASSERT_EQ(written.size(), 2);
    const std::optional<ProductionRecord> record = parseRecord(written[1]);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->job, u"Job"_qs);
    EXPECT_FALSE(record->success);
}

// The log is created with 0666 less the umask, so that its folder decides who else may append:
// with a umask that gives the group write, operators of a setgid folder's group append to the
// log that one of them created.
TEST_F(ProductionLog, ANewLogLetsItsFolderDecideWhoMayAppend)
{
    const struct {
        mode_t umask;
        mode_t mode;
    } cases[] = {{0022, 0644}, {0002, 0664}, {0077, 0600}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.umask);
        // Removing the log makes each case create it anew, since the mode is checked on a freshly
        // created file.
        QFile::remove(m_path);
        // The umask is process-wide, so it is restored before any assertion can end the test
        // early.
        const mode_t before = ::umask(c.umask);
        const bool appended = AppendProductionLine(m_path, u"x\r\n");
        ::umask(before);
        ASSERT_TRUE(appended);
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(m_path).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, c.mode);
    }

    if (::geteuid() != 0)
        GTEST_SKIP() << "operators of their own need root";
    const group *operators = ::getgrnam("nogroup");
    if (!operators)
        GTEST_SKIP() << "no group nogroup";
    const gid_t shared = operators->gr_gid;
    constexpr uid_t kFirst = 64001, kSecond = 64002;
    constexpr gid_t kOwn = 64000;
    ::chmod(QFile::encodeName(m_folder.path()).constData(), 0755);
    const QString folder = m_folder.path() + u"/log"_qs;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray folderName = QFile::encodeName(folder);
    ASSERT_EQ(::chown(folderName.constData(), 0, shared), 0);
    // 02770 sets the setgid bit, so files made in the folder take the shared group, and only the
    // owner and that group may enter.
    ASSERT_EQ(::chmod(folderName.constData(), 02770), 0);
    const QString log = folder + u"/production.csv"_qs;
    // Runs one append in a child process as `user`, with its own group plus the shared group.
    // umask 0002 makes the log it creates group-writable. Any text the child reports counts as a
    // failure.
    const auto appendAs = [&](uid_t user, const char16_t *job) {
        const gid_t groups[] = {kOwn, shared};
        const testing_support::ChildReport appended = testing_support::RunAsUser(user, kOwn, groups, [&](std::string &) {
            ::umask(0002);
            const ProductionRecord record{u"2024-03-05 14:07:09"_qs, u"PC1"_qs, u"op"_qs, QString::fromUtf16(job), true};
            return AppendProductionLine(log, FormatProductionLine(record));
        });
        EXPECT_TRUE(appended.text.empty()) << appended.text;
        return appended.succeeded;
    };
    // The first operator creates the log. The second can append only through the group write bit
    // that the umask left.
    EXPECT_TRUE(appendAs(kFirst, u"first"));
    EXPECT_TRUE(appendAs(kSecond, u"second"));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(log).constData(), &status), 0);
    EXPECT_EQ(status.st_uid, kFirst);
    // The owner is the creator, and the group is the folder's group through setgid.
    EXPECT_EQ(status.st_gid, shared);
    const QStringList written = lines(readFile(log));
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(parseRecord(written[1])->job, u"first"_qs);
    EXPECT_EQ(parseRecord(written[2])->job, u"second"_qs);
}

TEST_F(ProductionLog, TwoProcessesWritingAtOnceLoseNoLine)
{
    const std::unique_ptr<testing_support::ChildProcess> a = startWriter(u"A"_qs, kLinesPerWriter);
    const std::unique_ptr<testing_support::ChildProcess> b = startWriter(u"B"_qs, kLinesPerWriter);
    // Each writer gets up to four minutes, and a nonzero exit prints the child's output.
    for (testing_support::ChildProcess *p : {a.get(), b.get()})
        EXPECT_EQ(p->wait(std::chrono::minutes(4)), 0) << p->output();
    bool complete = false;
    const QStringList written = lines(readFile(m_path), &complete);
    // The file must end on a line break, with no half line from either writer.
    EXPECT_TRUE(complete);
    // Exactly 801 lines means no line was lost, split or merged into another.
    ASSERT_EQ(written.size(), 1 + 2 * kLinesPerWriter);
    EXPECT_EQ(written[0], u"TIME,COMPUTER,USER,FILE,RESULT"_qs);
    std::set<QString> jobs;
    for (qsizetype i = 1; i < written.size(); ++i) {
        const std::optional<ProductionRecord> record = parseRecord(written[i]);
        ASSERT_TRUE(record) << written[i].toStdString();
        jobs.insert(record->job);
    }
    // Every job name from both writers must be present, so duplicates cannot make up the count.
    for (const char16_t *name : {u"A", u"B"})
        for (int i = 0; i < kLinesPerWriter; ++i)
            EXPECT_TRUE(jobs.contains(QString::fromUtf16(name) + u'-' + QString::number(i)));
}

// A writer killed at any moment leaves no torn line that reads as a record, and the next
// writer's line stands on a line of its own.
TEST_F(ProductionLog, KilledWriterLeavesNoTornRecord)
{
    // Three rounds each kill a writer at a different point in the same growing file.
    for (int round = 0; round < 3; ++round) {
        const std::unique_ptr<testing_support::ChildProcess> writer = startWriter(u"K"_qs, 0);
        // Waits for 200 more bytes per round past the 64-byte header (264, then 464, then 664), so
        // each writer has appended lines before it is killed.
        ASSERT_TRUE(testing_support::WaitFor([&] { return QFileInfo(m_path).size() >= 64 + 200 * (round + 1); },
                                             std::chrono::minutes(2)))
            << writer->output();
        writer->signal(SIGKILL);
        writer->wait(std::chrono::minutes(1));
        // Confirms the writer died by the signal rather than by finishing.
        ASSERT_TRUE(writer->killedBySignal());

        // A torn half character is possible too: cut the file at an odd length once.
        if (round == 1) {
            QFile file(m_path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // Cutting 3 bytes leaves an odd length, so the file ends inside a UTF-16 unit. The
            // next append must still start a fresh line.
            ASSERT_TRUE(file.resize(file.size() - 3));
        }
        const ProductionRecord last{u"2026-01-02 03:04:05"_qs, u"host"_qs, u"user"_qs, u"after"_qs, true};
        ASSERT_TRUE(AppendProductionLine(m_path, FormatProductionLine(last)));

        bool complete = false;
        const QStringList written = lines(readFile(m_path), &complete);
        EXPECT_TRUE(complete);
        ASSERT_FALSE(written.isEmpty());
        // The last line is exactly the new record, so whatever the kill left behind did not run
        // into it.
        EXPECT_EQ(written.back(), u"2026-01-02 03:04:05,host,user,after,SUCCESS"_qs);
        // Lines that do not parse are accepted as torn remnants. Any line that does parse must
        // match one of the two whole forms.
        static const QRegularExpression whole(u"^2026-01-02 03:04:05,host,user,(K-\\d+,(SUCCESS|FAIL)|after,SUCCESS)$"_qs);
        for (qsizetype i = 1; i < written.size(); ++i) {
            if (parseRecord(written[i])) {
                EXPECT_TRUE(whole.match(written[i]).hasMatch()) << written[i].toStdString();
            }
        }
    }
}

} // namespace
