/*
 * Runs the kavel-dde program as separate processes against a server started with its serve command
 * and one topic's item values. The tests check request, poke and advise by their output and the
 * server's, and check failures by exit code and message. Server keeps the serve process for the
 * length of a test and gathers its standard output. Writing item=value lines to its standard input
 * changes values while it runs.
 */
#include "tests/support/scoped_dde_folder.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

using testing_support::ScopedDdeFolder;
using testing_support::WaitWithEvents;

// Holds the exit code and both output streams of one finished command.
struct Result {
    int exitCode;
    QString out;
    QString err;
};

Result run(const QStringList &args)
{
    QProcess process;
    process.start(KAVEL_DDE_PATH, args);
    // A command still running after ten seconds fails the test.
    EXPECT_TRUE(process.waitForFinished(10000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// `kavel-dde serve` as a real process, ready once it has said so.
class Server {
public:
    // Blocks, pumping events, until the process has printed serving, so commands started after the
    // constructor find the service.
    explicit Server(const QStringList &args)
    {
        m_process.start(KAVEL_DDE_PATH, QStringList{"serve"} + args);
        EXPECT_TRUE(WaitWithEvents([&] { return read().contains("serving"); }));
    }
    // Standard input is closed first, then the server gets five seconds to end before it is
    // killed.
    ~Server()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    // Output accumulates in m_out because readAllStandardOutput returns each byte only once, and
    // callers search the whole transcript.
    QString read()
    {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_out;
    }
    void write(const QByteArray &line) { m_process.write(line); }

private:
    QProcess m_process;
    QString m_out;
};

class KavelDdeTest : public ::testing::Test {
protected:
    ScopedDdeFolder m_folder;
};

TEST_F(KavelDdeTest, RequestPokeAndHotLinkReachAStandInService)
{
    // Names match without regard to case: SCANNER, line1 and vin reach Scanner, Line1 and VIN.
    Server server({"Scanner", "Line1", "VIN=A12"});
    EXPECT_EQ(run({"request", "SCANNER", "line1", "vin"}).out, "A12\n");

    const Result poke = run({"poke", "Scanner", "Line1", "VIN", u"Zoë 7"_qs});
    EXPECT_EQ(poke.exitCode, 0) << poke.err.toStdString();
    // The server reports each poke on its output. The non-ASCII value must survive the trip both
    // ways as UTF-8.
    EXPECT_TRUE(WaitWithEvents([&] { return server.read().contains(u"poke VIN=Zoë 7"_qs); }));
    EXPECT_EQ(run({"request", "Scanner", "Line1", "VIN"}).out, u"Zoë 7\n"_qs);

    QProcess advise;
    advise.start(KAVEL_DDE_PATH, {"advise", "Scanner", "Line1", "VIN"});
    QString lines;
    // The hot link may start after the first change: changes go on until one arrives.
    int next = 0;
    // Each pass writes a new value B0, B1 and so on, so that some change lands once the hot link
    // is in place.
    ASSERT_TRUE(WaitWithEvents([&] {
        server.write("VIN=B" + QByteArray::number(next++) + "\n");
        lines += QString::fromUtf8(advise.readAllStandardOutput());
        return lines.contains('\n');
    }));
    lines.clear();
    // The line for item other must not reach the VIN link. The advise output therefore ends with
    // exactly the three VIN values, in order.
    server.write("VIN=C1\nVIN=C2\nother=1\nVIN=C3\n");
    EXPECT_TRUE(WaitWithEvents([&] {
        lines += QString::fromUtf8(advise.readAllStandardOutput());
        return lines.endsWith("C3\n");
    }));
    EXPECT_TRUE(lines.endsWith("C1\nC2\nC3\n")) << lines.toStdString();
    advise.kill();
    advise.waitForFinished();
}

TEST_F(KavelDdeTest, FailuresEndWithAReason)
{
    Server server({"Scanner", "Line1", "VIN=A12"});
    // Failures of the exchange end with exit code 1. Missing arguments or an unknown command end
    // with 2 and the usage text. Each message goes to standard error.
    const struct {
        QStringList args;
        int exitCode;
        const char *message;
    } cases[] = {
        {{"request", "Absent", "Line1", "VIN"}, 1, "not running"},
        {{"request", "Scanner", "Other", "VIN"}, 1, "refused the topic"},
        {{"request", "Scanner", "Line1", "Other"}, 1, "no value"},
        {{"advise", "Scanner", "Line1", "Other"}, 1, "refused a hot link"},
        {{"poke", "Scanner", "Line1"}, 2, "Usage: kavel-dde"},
        {{"listen", "Scanner", "Line1", "VIN"}, 2, "Usage: kavel-dde"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Result result = run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_TRUE(result.err.contains(c.message)) << result.err.toStdString();
    }
}

} // namespace
