// Every program of the project follows the command-line conventions, run as a process:
// --help prints the usage on standard output and ends with status 0, --version prints the
// project's one version, and wrong arguments print the usage on standard error and end with a
// status other than 0. None of it needs a display.

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace {

struct Program {
    const char *name;
    const char *path;
    QStringList wrong; // arguments the program refuses
};

const Program kPrograms[] = {
    {"kavelmark", KAVELMARK_PATH, {"--no-such-option"}},
    {"kavelusbd", KAVELUSBD_PATH, {"--no-such-option"}},
    {"kavel-sim", KAVEL_SIM_PATH, {"trigger"}},
    {"qz32", QZ32_PATH, {}},
    {"kavel-dde", KAVEL_DDE_PATH, {"request", "Kavelmark"}},
};

struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// Runs the program in `folder` with no display of any kind; with `offscreen` the window
// system is the offscreen platform, else none is named.
Outcome run(const Program &program, const QStringList &arguments, const QString &folder, bool offscreen = false)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    if (offscreen)
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(QString::fromLatin1(program.path), arguments);
    Outcome result;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.status = process.exitCode();
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

TEST(CommandLinesTest, HelpPrintsTheUsageOnStandardOutput)
{
    testing_support::TempFolder folder;
    for (const Program &program : kPrograms) {
        for (const char *help : {"--help", "-h"}) {
            const Outcome result = run(program, {QString::fromLatin1(help)}, folder.path());
            EXPECT_EQ(result.status, 0) << program.name << " " << help;
            EXPECT_TRUE(result.out.contains(u"usage: ", Qt::CaseInsensitive)) << program.name << ": " << result.out.toStdString();
            EXPECT_TRUE(result.out.contains(QString::fromLatin1(program.name))) << program.name;
            EXPECT_EQ(result.err, QString()) << program.name;
        }
    }
}

TEST(CommandLinesTest, VersionPrintsTheProjectsVersion)
{
    testing_support::TempFolder folder;
    for (const Program &program : kPrograms) {
        const Outcome result = run(program, {QStringLiteral("--version")}, folder.path());
        EXPECT_EQ(result.status, 0) << program.name;
        EXPECT_EQ(result.out, QString::fromLatin1(program.name) + u' ' + QStringLiteral(KAVEL_PROJECT_VERSION) + u'\n')
            << program.name;
        EXPECT_EQ(result.err, QString()) << program.name;
    }
}

// The program reads its arguments once the window system has taken its own, so it refuses a
// wrong one on the offscreen platform, before any window shows.
TEST(CommandLinesTest, WrongArgumentsPrintTheUsageOnStandardErrorAndFail)
{
    testing_support::TempFolder folder;
    for (const Program &program : kPrograms) {
        const Outcome result = run(program, program.wrong, folder.path(), true);
        EXPECT_NE(result.status, 0) << program.name;
        EXPECT_NE(result.status, -1) << program.name << " did not end by itself";
        EXPECT_TRUE(result.err.contains(u"usage: ", Qt::CaseInsensitive)) << program.name << ": " << result.err.toStdString();
        EXPECT_EQ(result.out, QString()) << program.name;
    }
}

// The manual page that the build makes of kavel-dde's help reads as a manual: a synopsis line
// for each form and a sentence for each command.
TEST(CommandLinesTest, TheManualPageOfKavelDdeShowsItsSynopsisAndCommands)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("100"));
    QProcess man;
    man.setProcessEnvironment(environment);
    man.start(QStringLiteral("man"), {QStringLiteral("-l"), QStringLiteral("-P"), QStringLiteral("cat"),
                                      QStringLiteral(KAVEL_MANUAL_DIR "/kavel-dde.1.gz")});
    ASSERT_TRUE(man.waitForFinished(60000));
    ASSERT_EQ(man.exitCode(), 0) << man.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(man.readAllStandardOutput()).split(u'\n');
    const auto synopsis = lines.indexOf(u"SYNOPSIS"_qs);
    const auto description = lines.indexOf(u"DESCRIPTION"_qs);
    ASSERT_GE(synopsis, 0);
    ASSERT_GT(description, synopsis);
    const QStringList forms = lines.mid(synopsis + 1, description - synopsis - 1).filter(u"kavel-dde "_qs);
    EXPECT_EQ(forms.size(), 4) << forms.join(u'|').toStdString();
    // Each command with the start of its sentence, as the page shows them below the synopsis.
    const QString page = lines.mid(description).join(u' ').simplified();
    for (const QString &command : {u"request print the item's value"_qs, u"advise print every new value"_qs,
                                   u"poke send the value"_qs, u"serve serve the topic"_qs}) {
        EXPECT_EQ(forms.filter(u"kavel-dde "_qs + command.section(u' ', 0, 0) + u' ').size(), 1) << command.toStdString();
        EXPECT_TRUE(page.contains(command)) << command.toStdString() << "\n" << page.toStdString();
    }
}

} // namespace
