#include "datasources/data_file_transfer.h"
#include "datasources/data_files.h"
#include "platform/service.h"
#include "tests/datasources/language_texts.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include "platform/format.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

namespace {

using namespace datasources;
using testing_support::Text;

class FakeChooser : public DataFileChooser {
public:
    std::optional<QString> ChooseDataFile() override
    {
        ++m_asked;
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
        m_previousWait = SetDataFileRetryWait([this](std::chrono::milliseconds delay) {
            m_waits.push_back(delay);
        });
        reset();
    }
    void TearDown() override
    {
        reset();
        SetDataFileRetryWait(m_previousWait);
    }
    static void reset()
    {
        CloseDataFile(QString());
        CloseAllDataFiles();
    }

    // A get under the data-file lock, as the executors run it.
    QString get(const QString &format, const QString &name, int expectedResult = 1)
    {
        std::scoped_lock lock(g_hDataFileLock);
        QString value;
        EXPECT_EQ(GetFromDataFile(value, format, name), expectedResult) << qPrintable(format);
        return value;
    }
    void put(const QString &value, const QString &format, const QString &name)
    {
        std::scoped_lock lock(g_hDataFileLock);
        EXPECT_EQ(PutToDataFile(value, format, name), 0);
    }

    testing_support::TempFolder m_folder;
    testing_support::ScopedWorkingDirectory m_directory{m_folder.path()};
    testing_support::RecordingDialogs m_dialogs;
    std::vector<std::chrono::milliseconds> m_waits;
    DataFileRetryWait m_previousWait;
};

TEST_F(DataFiles, NamesDifferingInCaseShareOneStreamOfTheFileAsNamed)
{
    m_folder.write("data.txt", "ab,cd,");
    EXPECT_EQ(get("*,", "data.txt"), "ab");
    EXPECT_EQ(get("*,", "DATA.TXT"), "cd");
    put("ef", "*,", "Data.Txt");
    EXPECT_EQ(m_folder.read("data.txt"), "ab,cd,ef,");
    EXPECT_FALSE(QFile::exists(m_folder.filePath("DATA.TXT")));
    EXPECT_FALSE(QFile::exists(m_folder.filePath("Data.Txt")));
    EXPECT_EQ(get("*,", "data.txt"), "ef");
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

TEST_F(DataFiles, PutAppendsAtTheEndAndGetsGoOnWhereTheyStopped)
{
    m_folder.write("log.txt", "abc");
    EXPECT_EQ(get("?", "log.txt"), "a");
    put(QString(QChar(0x141)) + "x", "*^M^J", "log.txt");
    EXPECT_EQ(m_folder.read("log.txt"), "abcAx\r\n");
    EXPECT_EQ(get("?(3)", "log.txt"), "bcA");
}

TEST_F(DataFiles, EndOfFileClosesTheFileAndTheNextGetStartsAgain)
{
    for (const QByteArray &content : {QByteArray("ab"), QByteArray("ab\x1a" "cd")}) {
        m_dialogs.clear();
        m_folder.write("end.txt", content);
        EXPECT_EQ(get("?(2)", "end.txt"), "ab");
        EXPECT_EQ(get("?(2)", "end.txt", 0), "");
        EXPECT_EQ(m_dialogs.messages(), QStringList{"End of File"});
        EXPECT_EQ(get("?(2)", "end.txt"), "ab");
        CloseDataFile("end.txt");
    }
}

TEST_F(DataFiles, SeekNeverGoesBeforeTheStartButMayGoPastTheEnd)
{
    m_folder.write("seek.txt", "0123456789abc");
    EXPECT_EQ(get("?(10)", "seek.txt"), "0123456789");
    EXPECT_EQ(SeekDataFile("seek.txt", -1000), 0);
    EXPECT_EQ(OpenDataFile("seek.txt")->Position(), 0);
    EXPECT_EQ(get("?(3)", "seek.txt"), "012");
    EXPECT_EQ(SeekDataFile("SEEK.TXT", 2), 0);
    EXPECT_EQ(get("?(3)", "seek.txt"), "567");
    EXPECT_EQ(SeekDataFile("seek.txt", 8), 0);
    EXPECT_EQ(get("?", "seek.txt", 0), "");
    EXPECT_EQ(m_dialogs.messages(), QStringList{"End of File"});
}

TEST_F(DataFiles, SearchWrapsOnceAndDoesNotRetryABrokenMatch)
{
    m_folder.write("find.txt", "key1=x;key2=y;");
    EXPECT_EQ(get("*;", "find.txt"), "key1=x");
    EXPECT_EQ(SearchDataFile("find.txt", u"key2"), 0);
    EXPECT_EQ(get("!*;", "find.txt"), "y");
    // From here the text lies before the read position.
    EXPECT_EQ(SearchDataFile("find.txt", u"key1^I"), 0);
    EXPECT_EQ(m_dialogs.messages(), QStringList{Text(300)});
    m_dialogs.clear();
    EXPECT_EQ(SearchDataFile("find.txt", u"key1"), 0);
    EXPECT_EQ(get("!?", "find.txt"), "x");
    EXPECT_TRUE(m_dialogs.messages().isEmpty());

    m_folder.write("aab.txt", "aab");
    EXPECT_EQ(SearchDataFile("aab.txt", u"ab"), 0);
    EXPECT_EQ(m_dialogs.messages(), QStringList{Text(300)});
    EXPECT_EQ(get("?", "aab.txt", 0), "");
}

TEST_F(DataFiles, AFileThatCannotBeOpenedIsTriedFifteenTimes)
{
    const QString name = "no-such-folder/data.txt";
    QString value = "kept";
    EXPECT_EQ(GetFromDataFile(value, u"*", name), 0);
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(m_waits, std::vector<std::chrono::milliseconds>(15, std::chrono::milliseconds(1000)));
    EXPECT_EQ(m_dialogs.messages(), QStringList{"|" + Text(351)});
    EXPECT_EQ(PutToDataFile(u"x", u"*", name), 0);
    EXPECT_EQ(m_waits.size(), 30u);
}

TEST_F(DataFiles, TheChosenFileIsAskedForOnceAndForgottenOnClose)
{
    EXPECT_EQ(OpenDataFile(QString()), nullptr); // nobody to ask
    EXPECT_EQ(DataFileAtEnd(), 1);

    FakeChooser chooser;
    platform::ServiceRegistration installed = platform::Service<datasources::DataFileChooser>::Lend(chooser);
    EXPECT_EQ(OpenDataFile(QString()), nullptr); // cancelled
    EXPECT_EQ(chooser.m_asked, 1);

    chooser.m_answer = m_folder.write("chosen.txt", "ab");
    EXPECT_EQ(get("?", QString()), "a");
    EXPECT_EQ(get("?", QString()), "b");
    EXPECT_EQ(DataFileAtEnd(), 0);
    EXPECT_EQ(chooser.m_asked, 2);
    EXPECT_EQ(SeekDataFile(QString(), 1), 0);
    {
        std::scoped_lock lock(g_hDataFileLock);
        OpenDataFile(QString())->ReadByte();
    }
    EXPECT_EQ(DataFileAtEnd(), 1);
    EXPECT_EQ(SeekDataFile(QString(), -1), 0);
    EXPECT_EQ(DataFileAtEnd(), 0);
    EXPECT_EQ(chooser.m_asked, 2);

    CloseDataFile(QString());
    EXPECT_EQ(get("?", QString()), "a");
    EXPECT_EQ(chooser.m_asked, 3);

    DeleteDataFile(QString());
    EXPECT_FALSE(QFile::exists(*chooser.m_answer));
    EXPECT_TRUE(m_dialogs.messages().isEmpty());

    chooser.m_answer = m_folder.path(); // a folder cannot be opened
    EXPECT_EQ(OpenDataFile(QString()), nullptr);
    EXPECT_EQ(m_dialogs.messages(), QStringList{Text(297)});
    EXPECT_TRUE(m_waits.empty());
}

TEST_F(DataFiles, DeleteClosesTheStreamAndReportsFailure)
{
    m_folder.write("gone.txt", "abc");
    EXPECT_EQ(get("?", "gone.txt"), "a");
    DeleteDataFile("GONE.TXT"); // the stream closes; no file of that name exists
    EXPECT_EQ(m_dialogs.messages(), QStringList{platform::Format(Text(298), "GONE.TXT")});
    EXPECT_EQ(get("?", "gone.txt"), "a"); // opened again from its start
    m_dialogs.clear();
    DeleteDataFile("gone.txt");
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
    EXPECT_FALSE(QFile::exists(m_folder.filePath("gone.txt")));
}

TEST_F(DataFiles, AFailedWriteIsReported)
{
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    put("abc", "*", "/dev/full");
    EXPECT_EQ(m_dialogs.messages(), QStringList{Text(299)});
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
            std::scoped_lock lock(g_hDataFileLock);
            QString value;
            GetFromDataFile(value, u"*^J", "SHARED.TXT");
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
    ASSERT_EQ(lines.size(), 2 * kLines + 1);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(lines[i] == QByteArray(20, 'a') || lines[i] == QByteArray(20, 'b')) << i;
}

} // namespace
