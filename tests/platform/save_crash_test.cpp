// Writers of KAVELMARK.INI and of the settings store are killed at random moments. After each
// kill a reader that follows the INI format alone finds the file whole, as one of the writer's
// saves left it; a copy the killed save left behind gives no one more than the file,
// and the next save of the file (or load of the store) removes it.
#include "platform/ini_file.h"
#include "platform/settings_store.h"
#include "tests/support/kill_campaign.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace testing_support;

// One kill in three to one in ten lands inside a save (it leaves its copy behind): fifty runs
// reach every kind of moment; more would only repeat them in the slowest test programs.
constexpr int kRuns = 50;
constexpr int kSteps = 1000; // more than the runs get through
constexpr int kKeys = 20;    // the keys the steps write in turn, so that the file stays small
// How long a writer runs on after the steps it was let finish: long enough to reach into the
// next save's wait for the disk, where the copy of a save lives longest.
constexpr int kSpinMicroseconds = 15000;

// A long value that tells which step wrote it, so that a save takes long enough to be killed
// in the middle and a value from another step shows.
QByteArray Value(int step, char kind)
{
    return kind + QByteArray::number(step) + '-' + QByteArray(1500, char('a' + step % 26));
}

// Step `step` writes key number step % kKeys.
QByteArray KeyName(const char *prefix, int step)
{
    return prefix + QByteArray::number(step % kKeys);
}

// The keys after `steps` steps, in the order they were added, each with the value of the last
// step that wrote it, as "name=value" lines.
QByteArray KeysAfter(int steps, const char *prefix, char kind)
{
    QByteArray lines;
    for (int key = 0; key < std::min(steps, kKeys); ++key) {
        const int last = key + kKeys * ((steps - 1 - key) / kKeys);
        lines += KeyName(prefix, key) + '=' + Value(last, kind) + "\r\n";
    }
    return lines;
}

// The bytes of KAVELMARK.INI after `steps` steps of its writer.
QByteArray IniAfter(int steps)
{
    return "[USB1]\r\n" + KeysAfter(steps, "m_key", 'k');
}

// The bytes of the store after `steps` steps of its writer: the password hash of the last step
// and the rights values.
QByteArray StoreAfter(int steps)
{
    const QByteArray section = "[Software\\Halvik\\Kavelmark\\Data]\r\n";
    return steps == 0 ? section : section + "Password=" + Value(steps - 1, 'p') + "\r\n" + KeysAfter(steps, "Rights", 'r');
}

mode_t ModeOf(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Checks the file `name` a killed writer left in `folder`, written `before` steps earlier and
// now `done` steps further (or one more): it is whole. Returns the steps it holds.
int CheckKilled(const TempFolder &folder, const QString &name, int before, int done, QByteArray (*after)(int))
{
    const QByteArray bytes = folder.read(name);
    const int found = bytes == after(before + done) ? before + done : bytes == after(before + done + 1) ? before + done + 1 : -1;
    EXPECT_GE(found, 0) << "the file is none that the writer's saves leave, after " << before << " + " << done << " steps";
    return found;
}

TEST(SaveCrashTest, ProfileWriterKilledAtAnyMomentLeavesAWholeFileAndNoCopyPastTheNextSave)
{
    TempFolder folder;
    const QString path = folder.write("KAVELMARK.INI", IniAfter(0));
    std::mt19937 random(20260301);
    int steps = 0;
    int copiesSeen = 0;
    std::vector<SaveCopy> left;
    for (int run = 0; run < kRuns; ++run) {
        const int first = steps;
        const KilledWriter writer = KillWriterAtRandom(random, kSteps - first, 2, kSpinMicroseconds, [&](int i) {
            const int step = first + i;
            return platform::IniWriteString(u"USB1", QString::fromLatin1(KeyName("m_key", step)),
                                            QString::fromLatin1(Value(step, 'k')), path);
        });
        ASSERT_FALSE(writer.failed) << "run " << run;
        steps = CheckKilled(folder, "KAVELMARK.INI", first, writer.done, IniAfter);
        ASSERT_GE(steps, 0) << "run " << run;
        // A save the writer finished removed the copies that the writer before it left.
        const std::vector<SaveCopy> now = CheckedSaveCopies(folder.path(), "KAVELMARK.INI");
        if (writer.done > 0) {
            for (const SaveCopy &copy : left)
                for (const SaveCopy &found : now)
                    EXPECT_NE(found.name, copy.name) << "run " << run;
        }
        copiesSeen += int(now.size());
        left = now;
    }
    ASSERT_TRUE(platform::IniWriteString(u"USB1", u"m_last", u"1", path));
    EXPECT_TRUE(SaveCopies(folder.path(), "KAVELMARK.INI").empty());
    RecordProperty("copies of killed saves", copiesSeen);
}

TEST(SaveCrashTest, SettingsStoreWriterKilledAtAnyMomentLeavesAWholeStoreAndNoCopyPastTheNextLoad)
{
    TempFolder folder;
    const platform::SettingsStore store(folder.write("kavelmark.ini", StoreAfter(0)));
    ASSERT_EQ(::chmod(QFile::encodeName(store.Path()).constData(), 0600), 0);
    std::mt19937 random(20260302);
    int steps = 0;
    int copiesSeen = 0;
    for (int run = 0; run < kRuns; ++run) {
        const int first = steps;
        const KilledWriter writer = KillWriterAtRandom(random, kSteps - first, 2, kSpinMicroseconds, [&](int i) {
            const int step = first + i;
            return store.WriteValues(platform::SettingsStore::kDataKey,
                                     {{QStringLiteral("Password"), QString::fromLatin1(Value(step, 'p'))},
                                      {QString::fromLatin1(KeyName("Rights", step)), QString::fromLatin1(Value(step, 'r'))}});
        });
        ASSERT_FALSE(writer.failed) << "run " << run;
        steps = CheckKilled(folder, "kavelmark.ini", first, writer.done, StoreAfter);
        ASSERT_GE(steps, 0) << "run " << run;
        copiesSeen += int(CheckedSaveCopies(folder.path(), "kavelmark.ini").size());
        EXPECT_EQ(ModeOf(store.Path()), 0600u);

        QString reason;
        EXPECT_TRUE(store.Load(&reason)) << reason.toStdString();
        EXPECT_TRUE(SaveCopies(folder.path(), "kavelmark.ini").empty()) << "run " << run;
    }
    RecordProperty("copies of killed saves", copiesSeen);
}

} // namespace
