/*
 * Tests data files: named streams that GetFromDataFile reads and PutToDataFile appends to through
 * a format, plus the seek, search, delete and close calls that act on the same open stream. The
 * fixture swaps the retry wait for one that records each delay instead of sleeping. It closes
 * every stream before and after each test and collects the messages the calls hand back, so tests
 * check texts rather than dialogs. Helpers take DataFileLock as the executors do; the thread test
 * relies on that lock to keep each read and write whole.
 */
#include "datasources/data_file_transfer.h"
#include "datasources/data_files.h"
#include "platform/service.h"
#include "tests/datasources/language_texts.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include "platform/format.h"

#include <QDir>

#include <mutex>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <limits>
#include <thread>
#include <vector>

namespace {

using namespace datasources;
using testing_support::Text;

class FakeChooser : public DataFileChooser {
public:
    std::optional<QString> ChooseDataFile() override
    {
        ++m_asked;
        // An unset answer acts as a cancelled choice.
        return m_answer;
    }
    std::optional<QString> m_answer;
    int m_asked = 0;
};

class DataFiles : public ::testing::Test {
protected:
    testing_support::ProjectLanguage m_language;

    void SetUp() override
    {
        ASSERT_TRUE(m_language.loaded());
        // Records each requested delay instead of waiting. The fifteen retries for an unopenable
        // file then cost no time and can be counted.
        m_previousWait = SetDataFileRetryWait([this](std::chrono::milliseconds delay) {
            m_waits.push_back(delay);
        });
        // Starts each test with the chosen file and every named file closed, whatever an earlier
        // test left open.
        reset();
    }
    void TearDown() override
    {
        // Data files hand their messages back; they never show a dialog themselves.
        EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join(u'\n').toStdString();
        reset();
        // Puts back whatever wait was installed before this test.
        SetDataFileRetryWait(m_previousWait);
    }
    static void reset()
    {
        // An empty name addresses the chosen file, as the chooser test shows.
        CloseDataFile(QString());
        CloseAllDataFiles();
    }

    // A get under the data-file lock, as the executors run it.
    QString get(const QString &format, const QString &name, int expectedResult = 1)
    {
        std::scoped_lock lock(DataFileLock());
        QString value;
        platform::UserMessages messages;
        // The default of 1 means a value was read; tests pass 0 where the get meets the end of the
        // file.
        EXPECT_EQ(GetFromDataFile(value, format, name, messages), expectedResult) << qPrintable(format);
        keep(messages);
        return value;
    }
    void put(const QString &value, const QString &format, const QString &name)
    {
        std::scoped_lock lock(DataFileLock());
        platform::UserMessages messages;
        EXPECT_EQ(PutToDataFile(value, format, name, messages), 0);
        keep(messages);
    }
    void keep(const platform::UserMessages &messages)
    {
        // Guards m_messages because the thread test calls put from two threads at once.
        std::scoped_lock lock(m_messagesMutex);
        m_messages.insert(m_messages.end(), messages.begin(), messages.end());
    }
    // The texts handed back since the last clear, an alert as "|text".
    QStringList shown() const
    {
        QStringList texts;
        for (const platform::UserMessage &message : m_messages)
            texts << (message.kind == platform::UserMessage::Kind::Alert ? u'|' + message.text : message.text);
        return texts;
    }

    testing_support::TempFolder m_folder;
    testing_support::ScopedWorkingDirectory m_directory{m_folder.path()};
    testing_support::RecordingDialogs m_dialogs;
    std::mutex m_messagesMutex;
    platform::UserMessages m_messages;
    std::vector<std::chrono::milliseconds> m_waits;
    DataFileRetryWait m_previousWait;
};

TEST_F(DataFiles, NamesDifferingInCaseShareOneStreamOfTheFileAsNamed)
{
    m_folder.write("data.txt", "ab,cd,");
    // The second get goes on after "ab," even though the name differs in case.
    EXPECT_EQ(get("*,", "data.txt"), "ab");
    EXPECT_EQ(get("*,", "DATA.TXT"), "cd");
    put("ef", "*,", "Data.Txt");
    // The put appends at the end of the file, not at the read position, and creates no file under
    // the other spelling.
    EXPECT_EQ(m_folder.read("data.txt"), "ab,cd,ef,");
    EXPECT_FALSE(QFile::exists(m_folder.filePath("DATA.TXT")));
    EXPECT_FALSE(QFile::exists(m_folder.filePath("Data.Txt")));
    EXPECT_EQ(get("*,", "data.txt"), "ef");
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(DataFiles, PutAppendsAtTheEndAndGetsGoOnWhereTheyStopped)
{
    m_folder.write("log.txt", "abc");
    EXPECT_EQ(get("?", "log.txt"), "a");
    put(QString(QChar(0x141)) + "x", "*^M^J", "log.txt");
    // U+0141 appears in the file as A, and ^M^J in the format as CR LF.
    EXPECT_EQ(m_folder.read("log.txt"), "abcAx\r\n");
    // The get resumes after "a", so three characters give "bcA": the put did not move the read
    // position.
    EXPECT_EQ(get("?(3)", "log.txt"), "bcA");
}

TEST_F(DataFiles, EndOfFileClosesTheFileAndTheNextGetStartsAgain)
{
    // Both the real end and a 0x1A byte end the file for a get. The "cd" after 0x1A is never read.
    for (const QByteArray &content : {QByteArray("ab"), QByteArray("ab\x1a" "cd")}) {
        m_messages.clear();
        m_folder.write("end.txt", content);
        EXPECT_EQ(get("?(2)", "end.txt"), "ab");
        EXPECT_EQ(get("?(2)", "end.txt", 0), "");
        EXPECT_EQ(shown(), QStringList{"End of File"});
        // Meeting the end closed the stream, so this get opens it again from the start.
        EXPECT_EQ(get("?(2)", "end.txt"), "ab");
        CloseDataFile("end.txt");
    }
}

TEST_F(DataFiles, SeekNeverGoesBeforeTheStartButMayGoPastTheEnd)
{
    m_folder.write("seek.txt", "0123456789abc");
    EXPECT_EQ(get("?(10)", "seek.txt"), "0123456789");
    // From position 10, a seek of -1000 stops at 0 instead of failing.
    EXPECT_EQ(SeekDataFile("seek.txt", -1000, m_messages), 0);
    EXPECT_EQ(OpenDataFile("seek.txt", m_messages)->Position(), 0);
    EXPECT_EQ(get("?(3)", "seek.txt"), "012");
    // Seeks are relative: from 3, after "012", +2 lands on 5, whatever the case of the name.
    EXPECT_EQ(SeekDataFile("SEEK.TXT", 2, m_messages), 0);
    EXPECT_EQ(get("?(3)", "seek.txt"), "567");
    // From 8, +8 lands on 16, past the 13-byte file. The seek accepts this and the read meets the
    // end.
    EXPECT_EQ(SeekDataFile("seek.txt", 8, m_messages), 0);
    EXPECT_EQ(get("?", "seek.txt", 0), "");
    EXPECT_EQ(shown(), QStringList{"End of File"});
}

TEST_F(DataFiles, ASeekByAnyCountPastTheEndMeetsTheEndOfTheFile)
{
    constexpr long long kMax = std::numeric_limits<long long>::max();
    constexpr long long kMin = std::numeric_limits<long long>::min();
    const struct {
        const char *name;
        std::vector<long long> seeks;
        const char *read; // nullptr: the read meets the end of the file
    } cases[] = {
        {"one past the end", {11}, nullptr},
        {"the largest count", {kMax}, nullptr},
        {"the largest count twice", {kMax, kMax}, nullptr},
        {"two halves of the largest count", {kMax / 2 + 1, kMax / 2 + 1}, nullptr},
        {"beyond the system's offsets after a read", {3, kMax - 2}, nullptr},
        {"the largest count and back by the smallest", {kMax, kMin}, "0"},
        {"the smallest count", {kMin}, "0"},
        {"within the file", {4}, "4"},
    };
    // Each case expects a position that neither wraps nor drops below 0. The largest count
    // followed by the smallest sums to -1, which is held at 0, so the read gives "0".
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        // A fresh file per case, closed at the end of each case, so every case starts at position
        // 0.
        m_folder.write("far.txt", "0123456789");
        for (const long long seek : c.seeks)
            EXPECT_EQ(SeekDataFile("far.txt", seek, m_messages), 0);
        if (c.read) {
            EXPECT_EQ(get("?", "far.txt"), c.read);
            EXPECT_TRUE(shown().isEmpty());
        } else {
            EXPECT_EQ(get("?", "far.txt", 0), "");
            EXPECT_EQ(shown(), QStringList{"End of File"});
        }
        CloseDataFile("far.txt");
    }
}

// Leading spaces and one sign are read, and digits stop at the first non-digit. No digits gives 0,
// and values beyond the long long range are held at its limits.
TEST(SeekCountTest, TheCountIsTheLeadingDecimalIntegerAndSaturates)
{
    constexpr long long kMax = std::numeric_limits<long long>::max();
    constexpr long long kMin = std::numeric_limits<long long>::min();
    const struct {
        const char16_t *text;
        long long count;
    } cases[] = {
        {u"12", 12},
        {u"  -7 bytes", -7},
        {u"+3", 3},
        {u"", 0},
        {u"bytes", 0},
        {u"-", 0},
        {u"9223372036854775807", kMax},
        {u"9223372036854775808", kMax},
        {u"99999999999999999999999999", kMax},
        {u"-9223372036854775808", kMin},
        {u"-99999999999999999999999999", kMin},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SeekCount(QStringView(c.text)), c.count) << QString::fromUtf16(c.text).toStdString();
}

TEST_F(DataFiles, SearchWrapsOnceAndDoesNotRetryABrokenMatch)
{
    m_folder.write("find.txt", "key1=x;key2=y;");
    EXPECT_EQ(get("*;", "find.txt"), "key1=x");
    // The search starts from the read position, after "key1=x;".
    EXPECT_EQ(SearchDataFile("find.txt", u"key2", m_messages), 0);
    EXPECT_EQ(get("!*;", "find.txt"), "y");
    // From here the text lies before the read position.
    EXPECT_EQ(SearchDataFile("find.txt", u"key1^I", m_messages), 0);
    EXPECT_EQ(shown(), QStringList{Text(300)});
    m_messages.clear();
    EXPECT_EQ(SearchDataFile("find.txt", u"key1", m_messages), 0);
    EXPECT_EQ(get("!?", "find.txt"), "x");
    EXPECT_TRUE(shown().isEmpty());

    m_folder.write("aab.txt", "aab");
    // The match that starts at the first "a" breaks at the second, and no match is tried one byte
    // on. So "ab" at offset 1 is not found, and the next get meets the end.
    EXPECT_EQ(SearchDataFile("aab.txt", u"ab", m_messages), 0);
    EXPECT_EQ(shown(), QStringList{Text(300)});
    EXPECT_EQ(get("?", "aab.txt", 0), "");
}

TEST_F(DataFiles, AFileThatCannotBeOpenedIsTriedFifteenTimes)
{
    // The folder does not exist, so every open fails and each call uses all its tries.
    const QString name = "no-such-folder/data.txt";
    QString value = "kept";
    EXPECT_EQ(GetFromDataFile(value, u"*", name, m_messages), 0);
    // A failed get leaves the value as it was.
    EXPECT_EQ(value, "kept");
    // Fifteen waits of one second each, recorded rather than slept.
    EXPECT_EQ(m_waits, std::vector<std::chrono::milliseconds>(15, std::chrono::milliseconds(1000)));
    EXPECT_EQ(shown(), QStringList{"|" + Text(351)});
    EXPECT_EQ(PutToDataFile(u"x", u"*", name, m_messages), 0);
    // The put goes through the same fifteen tries, making 30 waits in all.
    EXPECT_EQ(m_waits.size(), 30u);
}

TEST_F(DataFiles, TheChosenFileIsAskedForOnceAndForgottenOnClose)
{
    // No chooser is registered, so there is nobody to ask.
    EXPECT_EQ(OpenDataFile(QString(), m_messages), nullptr); // nobody to ask
    // With no chosen file open, DataFileAtEnd answers 1.
    EXPECT_EQ(DataFileAtEnd(), 1);

    FakeChooser chooser;
    platform::ServiceRegistration installed = platform::Service<datasources::DataFileChooser>::Lend(chooser);
    EXPECT_EQ(OpenDataFile(QString(), m_messages), nullptr); // cancelled
    EXPECT_EQ(chooser.m_asked, 1);

    chooser.m_answer = m_folder.write("chosen.txt", "ab");
    // Only the first get asks the chooser; the second continues the same stream.
    EXPECT_EQ(get("?", QString()), "a");
    EXPECT_EQ(get("?", QString()), "b");
    // Having read both bytes is not yet the end. DataFileAtEnd answers 1 only after a read meets
    // the end, as the ReadByte below shows.
    EXPECT_EQ(DataFileAtEnd(), 0);
    EXPECT_EQ(chooser.m_asked, 2);
    EXPECT_EQ(SeekDataFile(QString(), 1, m_messages), 0);
    {
        std::scoped_lock lock(DataFileLock());
        // ReadByte past the end sets the end state; it runs under the lock as the executors run
        // it.
        OpenDataFile(QString(), m_messages)->ReadByte();
    }
    EXPECT_EQ(DataFileAtEnd(), 1);
    // Seeking back clears the end state without asking the chooser again.
    EXPECT_EQ(SeekDataFile(QString(), -1, m_messages), 0);
    EXPECT_EQ(DataFileAtEnd(), 0);
    EXPECT_EQ(chooser.m_asked, 2);

    CloseDataFile(QString());
    // Closing forgot the choice, so the chooser is asked a third time.
    EXPECT_EQ(get("?", QString()), "a");
    EXPECT_EQ(chooser.m_asked, 3);

    // An empty name deletes the chosen file.
    DeleteDataFile(QString(), m_messages);
    EXPECT_FALSE(QFile::exists(*chooser.m_answer));
    EXPECT_TRUE(shown().isEmpty());

    chooser.m_answer = m_folder.path(); // a folder cannot be opened
    // A folder fails with Text(297) straight away, with none of the retry waits a missing path
    // gets.
    EXPECT_EQ(OpenDataFile(QString(), m_messages), nullptr);
    EXPECT_EQ(shown(), QStringList{Text(297)});
    EXPECT_TRUE(m_waits.empty());
}

TEST_F(DataFiles, DeleteClosesTheStreamAndReportsFailure)
{
    m_folder.write("gone.txt", "abc");
    EXPECT_EQ(get("?", "gone.txt"), "a");
    DeleteDataFile("GONE.TXT", m_messages); // the stream closes; no file of that name exists
    EXPECT_EQ(shown(), QStringList{platform::Format(Text(298), "GONE.TXT")});
    EXPECT_EQ(get("?", "gone.txt"), "a"); // opened again from its start
    m_messages.clear();
    DeleteDataFile("gone.txt", m_messages);
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_FALSE(QFile::exists(m_folder.filePath("gone.txt")));
}

TEST_F(DataFiles, AFailedWriteIsReported)
{
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // Writes to /dev/full fail for lack of space, so the put hands back Text(299).
    put("abc", "*", "/dev/full");
    EXPECT_EQ(shown(), QStringList{Text(299)});
}

TEST_F(DataFiles, ThreadsHoldingTheLockNeverInterleave)
{
    m_folder.write("shared.txt", "");
    constexpr int kLines = 200;
    auto writer = [this](char letter) {
        for (int i = 0; i < kLines; ++i)
            put(QString(20, QChar(letter)), "*^J", "shared.txt");
    };
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            std::scoped_lock lock(DataFileLock());
            QString value;
            platform::UserMessages messages;
            GetFromDataFile(value, u"*^J", "SHARED.TXT", messages);
            // A value that is neither 20 a's nor 20 b's would mean a read saw a write half done.
            if (!value.isEmpty() && value != QString(20, u'a') && value != QString(20, u'b'))
                ++torn;
        }
    });
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    const QList<QByteArray> lines = m_folder.read("shared.txt").split('\n');
    // Each of the 400 lines ends in a newline, so the split leaves one empty piece after them.
    ASSERT_EQ(lines.size(), 2 * kLines + 1);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(lines[i] == QByteArray(20, 'a') || lines[i] == QByteArray(20, 'b')) << i;
}

} // namespace
