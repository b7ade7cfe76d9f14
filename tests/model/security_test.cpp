/*
 * Checks CSecurity, which keeps a lock flag for each entry of a command table, a password stored
 * as a salted hash and a logon wait, all saved to a SettingsStore file in a temporary folder. Each
 * test builds a CSecurity over that file and loads it, then changes locks or passwords and logs on
 * and off at explicit time points. Many tests read the file back through a second CSecurity to see
 * what was saved. The hash tests call HashPassword and CheckPassword directly, and the last test
 * forks a writer and kills it in the middle of its saves.
 */
#include "model/password_hash.h"
#include "model/security.h"

#include "tests/support/temp_folder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using model::CSecurity;
using platform::SettingsStore;
using testing_support::TempFolder;
using namespace std::chrono_literals;

constexpr int kViewBuffer = 2043; // not in the table

class SecurityTest : public ::testing::Test {
protected:
    // Each call builds a new store over the same file, so a second CSecurity sees only what the
    // first one saved.
    SettingsStore store() const { return SettingsStore(m_dir.filePath("kavelmark.ini")); }
    // A CSecurity that has read the store.
    CSecurity loaded() const
    {
        // A load that returns any message fails the test, so every test that uses loaded() also
        // checks that its file reads without complaint.
        CSecurity security(store());
        EXPECT_TRUE(security.LoadAccess().empty());
        return security;
    }

    TempFolder m_dir;
};

TEST_F(SecurityTest, EveryListedCommandIsRefusedWhileLockedAndAllowedForTheAdministrator)
{
    CSecurity security = loaded();
    platform::UserMessages messages;
    // Setting the first password logs on as administrator, so Logoff is needed before locks refuse
    // anything.
    ASSERT_TRUE(security.ChangePassword("Secret", messages));
    security.Logoff();
    const std::vector<model::AccessEntry> table = CSecurity::DefaultTable();
    ASSERT_EQ(table.size(), 39u);
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].label.toStdString());
        // For each entry the locked and allowed stored forms differ, so the store can tell them
        // apart.
        EXPECT_NE(CSecurity::AllowedForm(table[i].commandId), CSecurity::LockedForm(table[i].commandId));
        EXPECT_TRUE(security.IsAccessAllowed(int(table[i].commandId)));
        security.SetLocked(i, true);
        EXPECT_FALSE(security.IsAccessAllowed(int(table[i].commandId)));
        EXPECT_FALSE(security.UpdateCommandAccess(int(table[i].commandId)));
    }
    // A command id that is not in the table stays allowed even with every entry locked.
    EXPECT_TRUE(security.IsAccessAllowed(kViewBuffer));

    // The administrator passes every lock, and after Logoff the locks apply again.
    ASSERT_EQ(security.Logon("Secret", CSecurity::Clock::now()), CSecurity::LogonResult::Accepted);
    for (const model::AccessEntry &entry : table)
        EXPECT_TRUE(security.IsAccessAllowed(int(entry.commandId))) << entry.label.toStdString();
    security.Logoff();
    EXPECT_FALSE(security.IsAccessAllowed(2027)); // Edit Table guards the table command
}

TEST_F(SecurityTest, RightsAndPasswordComeBackFromTheStore)
{
    {
        CSecurity security = loaded();
        EXPECT_FALSE(security.HasPassword());
        // With no stored password no logon succeeds, and an empty password is refused with one
        // message.
        EXPECT_EQ(security.Logon("", CSecurity::Clock::now()), CSecurity::LogonResult::NoPassword);
        platform::UserMessages messages;
        EXPECT_FALSE(security.ChangePassword("", messages));
        EXPECT_EQ(messages.size(), 1u);
        security.SetLocked(0, true);
        security.SetLocked(38, true);
        messages.clear();
        // No SaveAccess is called in this block, so the locks set above reach the store through
        // ChangePassword.
        ASSERT_TRUE(security.ChangePassword("pass word", messages));
        EXPECT_TRUE(security.IsAdministrator()); // the first password logs on
    }
    CSecurity security = loaded();
    EXPECT_TRUE(security.IsLocked(0));
    EXPECT_TRUE(security.IsLocked(38));
    EXPECT_FALSE(security.IsLocked(1));
    const auto now = CSecurity::Clock::now();
    // With a password stored the empty one is wrong. Its wait lasts 1000 ms from StartLogonWait,
    // so the right password 1 s later is accepted.
    EXPECT_EQ(security.Logon("", now), CSecurity::LogonResult::WrongPassword);
    security.StartLogonWait(now);
    EXPECT_EQ(security.Logon("pass word", now + 1s), CSecurity::LogonResult::Accepted);
}

TEST_F(SecurityTest, TheStoredHashIsNotThePasswordAndDiffersForTheSamePassword)
{
    TempFolder other;
    CSecurity first = loaded();
    CSecurity second(SettingsStore(other.filePath("kavelmark.ini")));
    platform::UserMessages messages;
    ASSERT_TRUE(first.ChangePassword("Same Password", messages));
    ASSERT_TRUE(second.ChangePassword("Same Password", messages));
    // One key is read in lower case and the other in upper case, and both must find a hash.
    const std::optional<QString> a = store().ReadString(SettingsStore::kDataKey, u"6ae5");
    const std::optional<QString> b = SettingsStore(other.filePath("kavelmark.ini")).ReadString(SettingsStore::kDataKey, u"6AE5");
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->contains("Same Password"));
    // The same password hashes differently in two stores, each hash still matches it, and a change
    // of letter case does not match.
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(model::CheckPassword("Same Password", *a));
    EXPECT_TRUE(model::CheckPassword("Same Password", *b));
    EXPECT_FALSE(model::CheckPassword("same password", *a));
}

TEST_F(SecurityTest, MalformedHashesMatchNothing)
{
    const QString good = model::HashPassword("x");
    // A hash splits at '$' into four fields, which the cases below treat as scheme, rounds, salt
    // and digest, and each case spoils one of them.
    const QStringList parts = good.split('$');
    const QString cases[] = {
        "",
        "x",
        QString(good).replace("pbkdf2-sha256", "pbkdf2-sha1"),
        QStringList{parts[0], "1000", parts[2], parts[3]}.join('$'),          // too few rounds
        QStringList{parts[0], "2000000000", parts[2], parts[3]}.join('$'),    // too many
        QStringList{parts[0], parts[1], "00", parts[3]}.join('$'),            // short salt
        QStringList{parts[0], parts[1], parts[2], parts[3].left(62)}.join('$'),
        QStringList{parts[0], parts[1], parts[2], parts[3] + "zz"}.join('$'),
        good + "$",
    };
    EXPECT_TRUE(model::CheckPassword("x", good));
    // Each malformed form must fail even for the password it was made from.
    for (const QString &stored : cases)
        EXPECT_FALSE(model::CheckPassword("x", stored)) << stored.toStdString();
}

TEST_F(SecurityTest, AServicePasswordFromTheStoreStillLogsOn)
{
    // A hash stored under ServiceHash acts as a second password that logs on beside the
    // administrator's.
    ASSERT_TRUE(store().WriteString(SettingsStore::kDataKey, u"ServiceHash", model::HashPassword("service")));
    CSecurity security = loaded();
    platform::UserMessages messages;
    ASSERT_TRUE(security.ChangePassword("admin", messages));
    security.Logoff();
    const auto now = CSecurity::Clock::now();
    EXPECT_EQ(security.Logon("service", now), CSecurity::LogonResult::Accepted);
    security.Logoff();
    EXPECT_EQ(security.Logon("admin", now), CSecurity::LogonResult::Accepted);
}

TEST_F(SecurityTest, WrongPasswordsMakeTheNextLogonWaitTwiceAsLongEachTime)
{
    CSecurity security = loaded();
    platform::UserMessages messages;
    ASSERT_TRUE(security.ChangePassword("right", messages));
    security.Logoff();
    auto now = CSecurity::Clock::now();
    // Each wrong password's message is dismissed at once: the wait starts then.
    const auto wrong = [&security](CSecurity::Clock::time_point at) {
        const CSecurity::LogonResult result = security.Logon("wrong", at);
        security.StartLogonWait(at);
        return result;
    };
    EXPECT_EQ(wrong(now), CSecurity::LogonResult::WrongPassword);
    // The first wrong password sets a wait of 1000 ms, and each further one doubles it: 2000 ms,
    // then 4000 ms.
    EXPECT_EQ(security.RemainingDelay(now), 1000ms);
    // A try before the wait is over checks nothing, not even the right password.
    EXPECT_EQ(security.Logon("right", now + 999ms), CSecurity::LogonResult::TooSoon);
    now += 1000ms;
    EXPECT_EQ(wrong(now), CSecurity::LogonResult::WrongPassword);
    EXPECT_EQ(security.RemainingDelay(now), 2000ms);
    now += 2000ms;
    EXPECT_EQ(wrong(now), CSecurity::LogonResult::WrongPassword);
    EXPECT_EQ(security.RemainingDelay(now), 4000ms);
    // The wait grows up to the largest 32-bit count of milliseconds and stays there: 4 s
    // doubled 21 times is past it, and three wrong passwords more show that it stays (each
    // logon derives a key, which is slow in the sanitizer build).
    for (int i = 0; i < 24; ++i) {
        // Moving now to the exact end of the wait makes each wrong try get checked rather than
        // refused as too soon.
        now += security.RemainingDelay(now);
        EXPECT_EQ(wrong(now), CSecurity::LogonResult::WrongPassword);
        if (i >= 21) {
            EXPECT_EQ(security.LogonDelay(), 0xFFFFFFFFu);
        }
    }
    EXPECT_EQ(security.LogonDelay(), 0xFFFFFFFFu);
    now += security.RemainingDelay(now);
    // Even after the largest wait, the right password is accepted once that wait has run out.
    EXPECT_EQ(security.Logon("right", now), CSecurity::LogonResult::Accepted);
}

// The wait after a wrong password runs from the moment its message is dismissed, however long
// the operator takes to read it; until then no logon is checked.
TEST_F(SecurityTest, TheWaitStartsWhenTheWrongPasswordMessageIsDismissed)
{
    CSecurity security = loaded();
    platform::UserMessages messages;
    ASSERT_TRUE(security.ChangePassword("right", messages));
    security.Logoff();
    const auto checked = CSecurity::Clock::now();
    EXPECT_EQ(security.Logon("wrong", checked), CSecurity::LogonResult::WrongPassword);
    const auto dismissed = checked + 30s;
    // Thirty seconds after the wrong try the full wait still lies ahead, because it has not been
    // started.
    EXPECT_EQ(security.RemainingDelay(dismissed), 1000ms);
    EXPECT_EQ(security.Logon("right", dismissed), CSecurity::LogonResult::TooSoon);
    security.StartLogonWait(dismissed);
    // Started at dismissal, the wait has 600 ms left after 400 ms.
    EXPECT_EQ(security.RemainingDelay(dismissed + 400ms), 600ms);
    EXPECT_EQ(security.Logon("right", dismissed + 999ms), CSecurity::LogonResult::TooSoon);
    // A second start of the same wait changes nothing.
    security.StartLogonWait(dismissed + 999ms);
    EXPECT_EQ(security.Logon("right", dismissed + 1000ms), CSecurity::LogonResult::Accepted);
    // A good logon leaves the doubled delay of 2000 ms in place for the next wrong password.
    EXPECT_EQ(security.LogonDelay(), 2000u);
}

TEST_F(SecurityTest, AnUntrustedStoreIsReportedAndKeepsTheBuiltInRights)
{
    ASSERT_TRUE(store().WriteNumber(SettingsStore::kDataKey, u"7dc", CSecurity::LockedForm(2012)));
    // Giving others write permission makes the file one that LoadAccess reports.
    ASSERT_TRUE(QFile::setPermissions(store().Path(), QFile::ReadOwner | QFile::WriteOwner | QFile::WriteOther));
    CSecurity security(store());
    const platform::UserMessages messages = security.LoadAccess();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains("writable by its group or by others")) << messages[0].text.toStdString();
    // The locked form written to the store is not applied, and the built-in rights stay.
    EXPECT_FALSE(security.IsLocked(0));
    platform::UserMessages saved;
    // Saving to that file is refused too, with a message that names CSecurity::SaveAccess.
    EXPECT_FALSE(security.SaveAccess(saved));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0].text.startsWith("CSecurity::SaveAccess"));
}

// The writer is killed at random moments while it saves the rights again and again, each
// time all locked or all allowed with a new password; every store it leaves reads back as one
// whole save.
TEST_F(SecurityTest, RightsSurviveTheWriterBeingKilledAtAnyMoment)
{
    // A fixed seed gives the same pauses on every run, so a failing round can be repeated.
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> pause(0, 120);
    for (int round = 0; round < 12; ++round) {
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        // The child never leaves this loop and ends only by SIGKILL, so it never returns into the
        // test framework.
        if (writer == 0) {
            CSecurity security(store());
            security.LoadAccess();
            for (int i = 0;; ++i) {
                for (std::size_t e = 0; e < security.Entries().size(); ++e)
                    security.SetLocked(e, i % 2 == 1);
                platform::UserMessages messages;
                // Password i % 2 is saved with locks set to i % 2 == 1, so a whole save pairs all
                // locked with "1" and all allowed with "0".
                security.ChangePassword(QString::number(i % 2), messages);
            }
        }
        ::usleep(useconds_t(pause(random)) * 1000);
        ::kill(writer, SIGKILL);
        int status = 0;
        ::waitpid(writer, &status, 0);

        CSecurity security = loaded();
        if (!security.HasPassword())
            continue; // killed before the first save
        const bool locked = security.IsLocked(0);
        for (std::size_t e = 0; e < security.Entries().size(); ++e)
            ASSERT_EQ(security.IsLocked(e), locked) << "round " << round << ", entry " << e;
        EXPECT_EQ(security.Logon(locked ? "1" : "0", CSecurity::Clock::now()), CSecurity::LogonResult::Accepted);
    }
}

} // namespace
