// A part whose marks a removal of the controller cuts short, anywhere along them, is never
// counted as marked, whichever Root mode marks it: the job runs against a real device host whose simulated controller carries
// out the motion records only as the test lets it, and is unplugged after a chosen number of
// them. The production log is read back from the file.

#include "model/node_types.h"
#include "tests/e2e/sim_machines.h"
#include "tests/machine/job_runner_support.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

using namespace machine;

namespace {

// USB1 runs one cycle per start: no Ready output.
class PartRemovalE2eTest : public e2e::SimMachinesFixture {
protected:
    PartRemovalE2eTest() : SimMachinesFixture("[Machines]\nDefault=USB1\n[USB1]\n", {QStringLiteral("USB1")}, {}) {}

    // A VIN in text and in a 16x16 Data Matrix marked dot by dot, under a Root of field text
    // `root`.
    void runPart(const QString &root = u"Root,S"_qs)
    {
        runJob(0, {{model::NODE_ROOT, root},
                   {model::NODE_MARK_TEXT, u"Simplex,1HGCM82633A004352,3,1,10,20,0,0,0,0,Left,F,,0"_qs},
                   {model::NODE_MARK_2D, u"16x16,ASCII,1HGCM82633A004352,0.3,0,10,30,0,0,0,F,"_qs}});
    }

    long long unitValue(const char *field) { return m_host.stateValue("USB1", field); }
    // The motion records the controller has received so far (since it was plugged in).
    long long received() { return unitValue("received"); }
    // The motion records it has carried out.
    long long carriedOut() { return unitValue("received") - unitValue("queued"); }

    // Lets the controller carry out the records of the job one at a time, from `base` carried
    // out, until the machine announces its first mark: the homing before the part is done (a
    // first mark record may have gone through too). The number of records let through.
    long long passHomingUntilMarking(long long base, qsizetype marksShownBefore)
    {
        long long allowed = 0;
        const bool marking = waitUntil([&] {
            if (m_window.statuses(0).filter(u"Mark "_qs).size() > marksShownBefore)
                return true;
            if (carriedOut() - base == allowed && unitValue("queued") > 0) {
                EXPECT_EQ(m_host.control("pace USB1 1"), "ok");
                ++allowed;
            }
            return false;
        });
        EXPECT_TRUE(marking) << m_window.statuses(0).join(u'|').toStdString();
        return allowed;
    }

    testing_support::ScopedWorkingDirectory m_runFolder{QStringLiteral(KAVEL_RUN_DIR)};
};

TEST_F(PartRemovalE2eTest, ARemovalAnywhereAlongThePartsMarksLogsItAsFailed)
{
    // The records of the marks: a part marked whole, less the same job without its marks. The
    // machine has homed once before, so the homing before and after the part is the same in
    // both.
    runJob(0, {{model::NODE_ROOT, u"Root,S"_qs}});
    ASSERT_TRUE(jobEnds(0));
    long long before = received();
    runPart();
    ASSERT_TRUE(jobEnds(0));
    const long long wholePart = received() - before;
    before = received();
    runJob(0, {{model::NODE_ROOT, u"Root,S"_qs}});
    ASSERT_TRUE(jobEnds(0));
    const long long markRecords = wholePart - (received() - before);
    ASSERT_GT(markRecords, 200);
    const QStringList whole(3, u"SUCCESS"_qs);
    ASSERT_EQ(machine_testing::ProductionResults(m_logPath), whole);

    // The unplug points: after 0, 1, ... of the mark records, spread evenly over all of them;
    // for a single part at many points, for the first part of a run of parts (a quantity, an
    // asked count of 2, without end) at a few.
    struct Mode {
        QString root;
        int points;
    };
    const Mode modes[] = {{u"Root,S"_qs, 50}, {u"Root,X,2"_qs, 5}, {u"Root,A"_qs, 5}, {u"Root,C,5"_qs, 5}};
    machine_testing::AnsweringCount count({2, 2, 2, 2, 2});
    QStringList expected = whole;
    for (const Mode &mode : modes) {
        for (int point = 0; point < mode.points; ++point) {
            const long long marked = markRecords * point / mode.points;
            SCOPED_TRACE(::testing::Message() << mode.root.toStdString() << ": unplugged after " << marked << " of "
                                              << markRecords << " mark records");
            ASSERT_EQ(m_host.control("pace USB1 stop"), "ok");
            const long long base = carriedOut();
            const qsizetype marksShown = m_window.statuses(0).filter(u"Mark "_qs).size();
            runPart(mode.root);
            const long long homed = passHomingUntilMarking(base, marksShown);
            ASSERT_EQ(m_host.control("pace USB1 " + std::to_string(marked)), "ok");
            ASSERT_TRUE(waitUntil([&] { return carriedOut() - base == homed + marked; }));
            ASSERT_EQ(m_host.control("unplug USB1"), "ok");
            ASSERT_TRUE(jobEnds(0));

            // Read as anyone reading the file would: every part after the whole ones failed,
            // and the run ended with it.
            expected << u"FAIL"_qs;
            const QStringList results = machine_testing::ProductionResults(m_logPath);
            ASSERT_EQ(results.size(), expected.size());
            EXPECT_EQ(results.last().toStdString(), "FAIL");

            closeMachines();
            ASSERT_NO_FATAL_FAILURE(replug("USB1"));
            ASSERT_NO_FATAL_FAILURE(openMachines({}));
        }
    }
    EXPECT_EQ(machine_testing::ProductionResults(m_logPath).join(u' ').toStdString(), expected.join(u' ').toStdString());
    EXPECT_EQ(count.asked().size(), 5u);
}

} // namespace
