// Start-up and shut-down: the command line, the user's language, the process settings and
// the embedded power-off.

#include "model/language.h"
#include "platform/process_settings.h"
#include "shell/command_line.h"
#include "shell/language_name.h"
#include "shell/shut_down.h"
#include "shell/startup_settings.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

using namespace shell;

TEST(CommandLineTest, ConfigurationSwitchAndDocument)
{
    // The existence check is injected and only this one path exists, so "/nfs/job.kvl", which
    // begins like the /n switch, must come out as a document and not as the configuration
    // "fs/job.kvl".
    const auto exists = [](const QString &path) { return path == u"/nfs/job.kvl"; };
    const struct {
        QStringList arguments;
        const char16_t *config;
        const char16_t *document;
    } cases[] = {
        {{"/nLine2", "Job1.kvl"}, u"Line2", u"Job1.kvl"},
        {{"-nLine2"}, u"Line2", u""},
        {{"-n"}, u"", u""},
        {{"/NLine2"}, u"", u"/NLine2"},            // upper case is no switch
        {{"-NLine2", "a.kvl"}, u"", u"a.kvl"},      // nor here: a switch for the toolkit
        {{"/nfs/job.kvl"}, u"", u"/nfs/job.kvl"},   // an existing path is a document
        {{"a.kvl", "b.kvl", "-nX"}, u"X", u"a.kvl"}, // the first document counts
    };
    // Each case checks the configuration, the document and that no unknown option was found; the
    // joined arguments are printed with any failure to name the case.
    for (const auto &c : cases) {
        const CMyCmdLineInfo line = ParseCommandLine(c.arguments, exists);
        EXPECT_EQ(line.m_strConfig, QString::fromUtf16(c.config)) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(line.document, QString::fromUtf16(c.document)) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(line.unknownOptions.isEmpty()) << c.arguments.join(' ').toStdString();
    }
    // A "--" option the program does not know is named, whatever else the line holds.
    const CMyCmdLineInfo wrong = ParseCommandLine({"--verbose", "-nX", "a.kvl", "--"}, exists);
    // Unknown options come back in the order given, and the lone "--" counts as one; -nX and a.kvl
    // around them are still parsed, so a.kvl is the document.
    EXPECT_EQ(wrong.unknownOptions, (QStringList{"--verbose", "--"}));
    EXPECT_EQ(wrong.document, u"a.kvl");
}

TEST(CommandLineTest, HelpAndVersionAnywhereOnTheLine)
{
    const struct {
        QStringList arguments;
        InformationRequest request;
    } cases[] = {
        {{}, InformationRequest::None},
        {{"-nLine2", "a.kvl"}, InformationRequest::None},
        {{"--help"}, InformationRequest::Help},
        {{"a.kvl", "-h"}, InformationRequest::Help},
        {{"-nX", "--version"}, InformationRequest::Version},
        {{"--version", "--help"}, InformationRequest::Version}, // the first one counts
        {{"-help", "--versions"}, InformationRequest::None},
    };
    // The short "-h" is accepted, but "-help" with one dash and "--versions" match nothing and
    // give None.
    for (const auto &c : cases)
        EXPECT_EQ(FindInformationRequest(c.arguments), c.request) << c.arguments.join(' ').toStdString();
    // The usage text begins with the program name and ends with a newline.
    EXPECT_TRUE(Usage().startsWith(u"Usage: kavelmark "));
    EXPECT_TRUE(Usage().endsWith(u'\n'));
}

TEST(LanguageNameTest, NativeNameOfTheUsersLanguage)
{
    const struct {
        const char *locale;
        const char16_t *name;
    } cases[] = {
        {"C", u"English"}, {"en_US", u"English"}, {"en_GB", u"English"},
        {"de_DE", u"Deutsch"}, {"de_AT", u"Deutsch"}, {"fr_CA", u"français"},
    };
    // Regional variants share one native name, and the "C" locale counts as English.
    for (const auto &c : cases)
        EXPECT_EQ(NativeLanguageName(QLocale(QString::fromLatin1(c.locale))), QString::fromUtf16(c.name)) << c.locale;
}

class StartupSettingsTest : public ::testing::Test {
protected:
    // LoadStartupSettings and LoadLanguage change process-wide state, so each test resets the
    // settings and puts back the language table taken at construction; otherwise one test's
    // folders or texts would reach the next.
    ~StartupSettingsTest() override
    {
        platform::ResetProcessSettings();
        model::g_language.Restore(std::move(m_savedTexts));
    }

    // A settings store in the folder with these lines under the machine key.
    platform::SettingsStore store(const QByteArray &values)
    {
        // The folder may not exist yet, and a store built a second time in one test rewrites the
        // same file with new values.
        QDir().mkpath(m_folder.filePath("settings"));
        const QString path = m_folder.write("settings/kavelmark.ini",
                                            "[Software\\Halvik\\Kavelmark]\r\n" + values);
        // Owner-only permissions keep the store readable for LoadStartupSettings; the
        // untrusted-store test below shows that adding write-for-others makes it refuse the store.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return platform::SettingsStore(path);
    }

    testing_support::TempFolder m_folder;
    // Taken by a member initializer, so the snapshot predates anything a test body loads into
    // g_language.
    model::CLanguage::Table m_savedTexts = model::g_language.Snapshot();
};

TEST_F(StartupSettingsTest, FoldersFromTheProgramAndTheStore)
{
    // The program folder is the temporary folder, and "jobs" is created so the WorkingDirectory
    // case names a folder that exists.
    const QString program = m_folder.path();
    QDir().mkpath(m_folder.filePath("jobs"));
    const struct {
        QByteArray values;
        QString working, table;
    } cases[] = {
        {"", program, program + "/table/"},
        {"WorkingDirectory=" + m_folder.filePath("jobs").toUtf8() + "\r\n", m_folder.filePath("jobs"),
         m_folder.filePath("jobs") + "/table/"},
        {"TableDirectory=/srv/tables\r\n", program, "/srv/tables/"},
        {"TableDirectory=/srv/tables/\r\n", program, "/srv/tables//"},
    };
    // The table folder is the working folder plus "/table/" unless TableDirectory is set, in which
    // case "/" is appended to that value as it stands: "/srv/tables/" gives "/srv/tables//". The C
    // locale gives English each time.
    for (const auto &c : cases) {
        const StartupOutcome outcome = LoadStartupSettings(program, store(c.values), QLocale::c());
        EXPECT_TRUE(outcome.canStart) << c.values.toStdString();
        EXPECT_TRUE(outcome.messages.empty()) << c.values.toStdString();
        EXPECT_EQ(platform::WorkingDirectory(), c.working);
        EXPECT_EQ(platform::TableDirectory(), c.table);
        EXPECT_EQ(platform::LanguageName(), u"English");
    }
}

TEST_F(StartupSettingsTest, AMissingWorkingDirectoryStopsTheStart)
{
    // A working folder that does not exist blocks the start, and the one message quotes its path.
    const StartupOutcome outcome =
        LoadStartupSettings(m_folder.path(), store("WorkingDirectory=/nonexistent/jobs\r\n"), QLocale::c());
    EXPECT_FALSE(outcome.canStart);
    ASSERT_EQ(outcome.messages.size(), 1u);
    EXPECT_TRUE(outcome.messages[0].text.contains(u"'/nonexistent/jobs' does not exist"));
}

TEST_F(StartupSettingsTest, AnUntrustedStoreIsReportedAndTheDefaultsStand)
{
    platform::SettingsStore untrusted = store("WorkingDirectory=/tmp\r\n");
    // Write-for-others is added after the store is built; the start still goes on with one
    // message, and the working folder falls back to the program folder instead of /tmp.
    QFile::setPermissions(untrusted.Path(), QFile::ReadOwner | QFile::WriteOwner | QFile::WriteOther);
    const StartupOutcome outcome = LoadStartupSettings(m_folder.path(), untrusted, QLocale::c());
    EXPECT_TRUE(outcome.canStart);
    ASSERT_EQ(outcome.messages.size(), 1u);
    EXPECT_TRUE(outcome.messages[0].text.startsWith(u"The settings cannot be read: "));
    EXPECT_EQ(platform::WorkingDirectory(), m_folder.path());
}

TEST_F(StartupSettingsTest, LanguageFallsBackToEnglishAndAMissingFileIsReported)
{
    // The file has columns only for English and Deutsch, so a French user has no column of their
    // own.
    m_folder.write("language.txt", "ID\tEnglish\tDeutsch\n1\t&File\t&Datei\n");
    LoadStartupSettings(m_folder.path(), store(""), QLocale(QStringLiteral("fr_FR")));
    platform::UserMessages messages;
    LoadLanguage(messages);
    // Text 1 comes out as the English text, so the missing column falls back to English and is
    // reported once.
    EXPECT_EQ(model::g_language.Text(1), u"&File") << "texts of English, not numbers";
    EXPECT_EQ(platform::LanguageName(), u"English");
    EXPECT_EQ(messages.size(), 1u) << "the missing column is reported";

    QFile::remove(m_folder.filePath("language.txt"));
    // Cleared so the count below holds only the report about the removed file.
    messages.clear();
    LoadLanguage(messages);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(u"Unable to open file in ")) << messages[0].text.toStdString();
}

// Stands in for the system's power-off: counts the requests and answers as told.
class RecordingPower : public platform::SystemPower {
public:
    // Each call is counted; a refusal writes its reason only when the caller passed a place for
    // it, and the answer is whatever m_accept holds.
    bool PowerOff(QString *reason) override
    {
        ++m_calls;
        if (!m_accept && reason)
            *reason = QStringLiteral("refused");
        return m_accept;
    }
    int m_calls = 0;
    bool m_accept = true;
};

TEST_F(StartupSettingsTest, EmbeddedRunPowersOffAtTheEndOnlyWhenAProtectedStoreSaysSo)
{
    const struct {
        QByteArray values;
        bool accept;
    } cases[] = {
        {"NtEmbedded=1\r\n", true},
        {"NtEmbedded=1\r\n", false},
        {"NtEmbedded=0\r\n", true},
        {"QuickLogo=0\r\n", true},
    };
    for (const auto &c : cases) {
        const platform::SettingsStore settings = store(c.values);
        // Each case writes the store anew, and the start must succeed before the power-off is
        // tried.
        ASSERT_TRUE(LoadStartupSettings(m_folder.path(), settings, QLocale::c()).canStart);
        // Only root can protect a store; an operator's own store never powers anything off.
        const bool embedded = c.values == "NtEmbedded=1\r\n" && settings.IsProtected();
        RecordingPower power;
        power.m_accept = c.accept;
        // Only an embedded run asks for the power-off, once, and the result is the power's answer:
        // NtEmbedded=1 with a refusing power gives one call and false, while NtEmbedded=0 or a
        // store without the key gives no call at all.
        EXPECT_EQ(PowerOffWhenEmbedded(power), embedded && c.accept) << c.values.constData();
        EXPECT_EQ(power.m_calls, embedded ? 1 : 0) << c.values.constData();
    }
}

} // namespace
