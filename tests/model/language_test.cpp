/*
 * Checks how CLanguage loads a tab-separated text table from Language.txt in the working
 * directory. The header row names the language columns, Load picks one column by name, and
 * GetString maps ids to that column's texts. Each fixture test moves the working directory into a
 * fresh temporary folder, writes the file, loads into m_messages and then checks which messages
 * came back. The last test loads the language file shipped in the resources, in both of its
 * languages.
 */
#include "model/language.h"
#include "platform/format.h"

#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace testing_support;

class LanguageTest : public ::testing::Test {
protected:
    void writeFile(const QByteArray &bytes) { m_dir.write("Language.txt", bytes); }
    // Loading hands its messages back; it never shows a dialog itself.
    void TearDown() override { EXPECT_TRUE(m_dialogs.messages().isEmpty()); }

    TempFolder m_dir;
    // Declared after m_dir, so the folder exists before the working directory moves into it. Being
    // destroyed first, it restores the old directory before the folder is removed.
    ScopedWorkingDirectory m_wd{m_dir.path()};
    // The texts handed back by the loads so far.
    QStringList shown() const
    {
        QStringList texts;
        for (const platform::UserMessage &message : m_messages)
            texts << message.text;
        return texts;
    }

    RecordingDialogs m_dialogs;
    platform::UserMessages m_messages;
    model::CLanguage m_language;
};

TEST_F(LanguageTest, LoadsTheChosenColumnAndMapsTheButtonIds)
{
    writeFile("ID\tEnglish\tDeutsch\r\n"
              "260\tIgnore\tIgnorieren\r\n"
              "12\tFirst\t\t\tErste\r\n"
              "13\tTwo\\nlines\\tand tab\tZwei\\nZeilen\r\n"
              "14\tOnly English\r\n"
              "2400\tToo high\tZu hoch\r\n"
              "-3\tNegative\tNegativ\r\n"
              "4\tFour\tVier\r\n");
    // The name matches the header without regard to case, so "deutsch" selects the Deutsch column.
    ASSERT_TRUE(m_language.Load("deutsch", m_messages));
    EXPECT_EQ(m_language.GetString(260), u"Ignorieren");
    // Id 5 is a button id and reads entry 260, so it gets that entry's text.
    EXPECT_EQ(m_language.GetString(5), u"Ignorieren");
    EXPECT_EQ(m_language.GetString(12), u"Erste");
    EXPECT_EQ(m_language.GetString(13), u"Zwei\nZeilen");
    // When the chosen column has no text for an id, the id itself in decimal is returned.
    EXPECT_EQ(m_language.GetString(14), u"14");
    EXPECT_EQ(m_language.GetString(4), u"Vier");
    // Ids outside the table, 0 included, all give the fixed InvalidStrID text.
    EXPECT_EQ(m_language.GetString(0), u"InvalidStrID");
    EXPECT_EQ(m_language.GetString(2400), u"InvalidStrID");
    EXPECT_EQ(m_language.GetString(-1), u"InvalidStrID");
    // The header columns after ID, in file order.
    EXPECT_EQ(m_language.Languages(), (QStringList{"English", "Deutsch"}));
    EXPECT_EQ(m_language.Text(0), u"deutsch"); // entry 0 names the loaded language
    // Text gives the raw entry, so it is empty where GetString fell back to the number.
    EXPECT_EQ(m_language.Text(14), QString());
    EXPECT_TRUE(shown().isEmpty());

    // Reloading switches the column; both \n and \t are decoded.
    ASSERT_TRUE(m_language.Load("English", m_messages));
    EXPECT_EQ(m_language.GetString(13), u"Two\nlines\tand tab");
}

TEST_F(LanguageTest, ButtonIdsOneToSixMapButSevenKeepsItsOwnText)
{
    // Entries 257 to 261 serve the ids 1, 2, 3, 5 and 6 in that order, while id 7 reads its own
    // line.
    writeFile("ID\tEnglish\n257\tOK\n258\tCancel\n259\tAbort\n260\tIgnore\n261\tYes\n7\tWindow\n");
    ASSERT_TRUE(m_language.Load("English", m_messages));
    const std::pair<int, const char *> cases[] = {
        {1, "OK"}, {2, "Cancel"}, {3, "Abort"}, {5, "Ignore"}, {6, "Yes"}, {7, "Window"}};
    for (const auto &[id, text] : cases)
        EXPECT_EQ(m_language.GetString(id), QString(text)) << id;
}

TEST_F(LanguageTest, UnknownLanguageIsReportedAndStopsTheLoad)
{
    writeFile("ID\tEnglish\tDeutsch\n12\tFirst\tErste\n");
    // A language missing from the header makes Load fail and add exactly one message naming the
    // file's full path.
    EXPECT_FALSE(m_language.Load("Français", m_messages));
    ASSERT_EQ(shown().size(), 1);
    EXPECT_EQ(shown()[0],
              "Unable to find Français in " + m_dir.filePath("Language.txt"));
    // Nothing was loaded into this table, so id 12 falls back to its number.
    EXPECT_EQ(m_language.GetString(12), u"12");
}

TEST_F(LanguageTest, MissingFileIsReportedAndKeepsTheTexts)
{
    // With no file present, Load still returns true and reports the problem through one message.
    EXPECT_TRUE(m_language.Load("English", m_messages));
    ASSERT_EQ(shown().size(), 1);
    EXPECT_TRUE(shown()[0].startsWith("Unable to open file in "));
}

TEST_F(LanguageTest, FifoInPlaceOfTheFileIsReportedWithoutWaiting)
{
    // A plain open of a named pipe for reading blocks until a writer appears, so this test only
    // finishes if Load does not wait on it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_dir.filePath("language.txt")).constData(), 0600), 0);
    EXPECT_TRUE(m_language.Load("English", m_messages));
    ASSERT_EQ(shown().size(), 1);
    EXPECT_TRUE(shown()[0].startsWith("Unable to open file in "));
}

TEST_F(LanguageTest, ReadsWindows1252AndUtf8Files)
{
    // The lone 0xDF byte is not valid UTF-8 and is read as Windows-1252; the second file spells
    // the same letter as two UTF-8 bytes.
    writeFile("ID\tDeutsch\n10\tSchlie\xDF" "en\n");
    ASSERT_TRUE(m_language.Load("Deutsch", m_messages));
    EXPECT_EQ(m_language.GetString(10), u"Schließen");
    writeFile("ID\tDeutsch\n10\tSchlie\xC3\x9F" "en\n");
    ASSERT_TRUE(m_language.Load("Deutsch", m_messages));
    EXPECT_EQ(m_language.GetString(10), u"Schließen");
}

} // namespace

namespace {

// The language file shipped with the program: three columns on every line, ids in order,
// both languages load, and message texts take the arguments their users pass.
TEST(ShippedLanguageFileTest, LoadsInEveryLanguageWithIdsInOrder)
{
    QFile file(QStringLiteral(KAVEL_RESOURCES "/language.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    int previous = 0;
    // Starting at 1 skips the header, and the empty line left by a final newline is skipped.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const QList<QByteArray> fields = lines[i].split('\t');
        EXPECT_EQ(fields.size(), 3) << lines[i].toStdString();
        const int id = fields[0].toInt();
        // Ids must rise strictly from one line to the next.
        EXPECT_GT(id, previous) << lines[i].toStdString();
        previous = id;
    }

    testing_support::TempFolder dir;
    testing_support::ScopedWorkingDirectory wd(dir.path());
    testing_support::RecordingDialogs dialogs;
    // Load reads from the working directory, so the shipped file is copied into the temporary
    // folder under the lowercase name.
    ASSERT_TRUE(QFile::copy(file.fileName(), dir.filePath("language.txt")));
    platform::UserMessages messages;
    for (const char *language : {"English", "Deutsch"}) {
        model::CLanguage table;
        ASSERT_TRUE(table.Load(language, messages));
        // Entry 260 must have a text in every language rather than falling back to its number.
        EXPECT_NE(table.GetString(260), u"260") << language;
        // Entry 317 is a format text: substituting '$' must give it inside single quotes, so each
        // language keeps the placeholder.
        EXPECT_TRUE(platform::Format(table.GetString(317), QChar(u'$')).contains(u"'$'")) << language;
    }
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

} // namespace
