// What a production line reads from the units while the main window runs their jobs on a real
// device host, around the parts themselves: whatever ends a job that waits for its trigger
// (Initialize, Alt+R, closing the window) leaves its Ready output off; a unit that drops out
// affects itself alone, and is loaded again once it is back and waits with the others; a unit
// whose section is refused marks nothing and keeps Ready off; the status pane follows the job
// through a homing beside it and a "Not enabled"; a document opened with Auto Execute replaces
// the job that waits rather than marking a part for it.

#include "model/node_types.h"
#include "platform/user_dialogs.h"
#include "tests/machine/job_runner_support.h"
#include "tests/shell/ui/main_frame_on_sim.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>
#include <string>

// Named, as the test program compiles its sources together.
namespace line_state {

constexpr long long kTriggerInput = 0x01;
constexpr long long kReadyOutput = 0x01;

// The trigger on input bit 0, Ready and Complete on output bits 0 and 1.
const QByteArray kUnit = "Trigger=0x101\nReady=0x001\nComplete=0x002\n";

QByteArray configuration(int units)
{
    return units == 1 ? "[Machines]\nDefault=USB1\n[USB1]\n" + kUnit
                      : "[Machines]\nDefault=USB1,USB2\n[USB1]\n" + kUnit + "[USB2]\n" + kUnit;
}

QStringList unitNames(int units)
{
    return units == 1 ? QStringList{u"USB1"_qs} : QStringList{u"USB1"_qs, u"USB2"_qs};
}

class LineStateTest : public shell_testing::MainFrameOnSim {
protected:
    explicit LineStateTest(int units) : MainFrameOnSim(configuration(units), unitNames(units)) {}
    LineStateTest(const QByteArray &configuration, int units) : MainFrameOnSim(configuration, unitNames(units)) {}

    long long unitValue(const std::string &unit, const char *field) { return m_host.stateValue(unit, field); }
    bool readyOn(const std::string &unit) { return (unitValue(unit, "outputs") & kReadyOutput) != 0; }
    // The unit's job waits for its trigger, as the line and the operator see it.
    bool waiting(const std::string &unit, int index)
    {
        return readyOn(unit) && (unitValue(unit, "hot-second") & kTriggerInput) != 0 && status(index) == u"Wait Trigger...";
    }
    QStringList logResults() const { return machine_testing::ProductionResults(m_logPath); }

    // A job of one part that marks at once, saved as `name`; `root` is the Root's text.
    QString savePart(const QString &name, const QString &root = u"Root,S,,0,0.00"_qs)
    {
        return saveJob(name, {{model::NODE_ROOT, root},
                              {model::NODE_MARK_2D, u"Auto,ASCII,SN0099,0.2,0,10,20,0,0,0,I,1"_qs},
                              {model::NODE_END, {}}});
    }

    // The alerts and messages shown so far about `unit` ("caption|text").
    QStringList shownAbout(const QString &unit) const { return m_dialogs.messages().filter(unit + u'|'); }

    // Opens the window on a part and starts marking; every unit waits for its trigger.
    void startWaiting(int units)
    {
        ASSERT_NO_FATAL_FAILURE(openWindow(savePart(u"Bracket.kvl"_qs)));
        m_frame->Command(shell::ID_START_MARKING)->trigger();
        ASSERT_TRUE(waitUntil([&] { return waiting("USB1", 0) && (units == 1 || waiting("USB2", 1)); }))
            << status(0).toStdString();
    }

    // The lines of the production log after its header.
    QStringList logLines() const
    {
        QFile file(m_logPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        QStringList lines = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2)
                                .split(u"\r\n"_qs, Qt::SkipEmptyParts);
        if (!lines.isEmpty())
            lines.removeFirst();
        return lines;
    }
};

class OneUnitLineStateTest : public LineStateTest {
protected:
    OneUnitLineStateTest() : LineStateTest(1) {}
};

class TwoUnitLineStateTest : public LineStateTest {
protected:
    TwoUnitLineStateTest() : LineStateTest(2) {}
};

TEST_F(OneUnitLineStateTest, WhateverEndsAWaitingJobLeavesReadyOff)
{
    const struct {
        const char *way;
        std::function<void(shell::CMainFrame &)> end;
        // The unit is loaded again (else closed when `end` returns).
        bool reloads;
    } ways[] = {
        {"Setup Initialize", [](shell::CMainFrame &frame) { frame.Command(shell::ID_SETUP_INITIALIZE)->trigger(); }, true},
        {"Alt+R", [](shell::CMainFrame &frame) { frame.Command(shell::ID_INIT_MACHINES)->trigger(); }, true},
        {"closing the window", [](shell::CMainFrame &frame) { frame.close(); }, false},
    };
    for (const auto &w : ways) {
        SCOPED_TRACE(w.way);
        ASSERT_NO_FATAL_FAILURE(startWaiting(1));
        w.end(*m_frame);
        if (w.reloads) {
            // The unit is loaded again and waits for nothing: no job runs, Ready is off.
            ASSERT_TRUE(waitUntil([&] {
                return m_frame->Core().MachinesReady() && !m_frame->Core().Setup().Machines()[0]->JobRunning();
            })) << status(0).toStdString();
        }
        EXPECT_FALSE(readyOn("USB1")) << "the line would pass the unit a part that nobody marks";
        EXPECT_TRUE(logResults().isEmpty());
        m_frame.reset();
    }
}

TEST_F(TwoUnitLineStateTest, AUnitThatDropsOutLeavesTheOtherMarking)
{
    ASSERT_NO_FATAL_FAILURE(startWaiting(2));
    ASSERT_EQ(m_host.control("unplug USB1"), "ok");
    ASSERT_TRUE(waitUntil([&] { return status(0) == u"Removed"; })) << status(0).toStdString();
    // The operator is told of the removed unit.
    ASSERT_TRUE(waitUntil([&] { return !m_dialogs.messages().filter(u"USB1|"_qs).isEmpty(); }))
        << m_dialogs.messages().join('\n').toStdString();

    // The other unit goes on: each of its triggers marks its part, and it waits again.
    for (int part = 1; part <= 2; ++part) {
        ASSERT_TRUE(trigger("USB2", [&] { return logResults().size() == part && waiting("USB2", 1); }))
            << "part " << part << " " << status(1).toStdString() << " " << logResults().join(u' ').toStdString();
        EXPECT_EQ(status(0), u"Removed");
    }

    // Back on the bus, the unit is loaded again at the other unit's next trigger, which marks
    // its part as before; the returned unit gets its job again and waits with the other for
    // the next trigger, having marked nothing.
    ASSERT_NO_FATAL_FAILURE(replug("USB1"));
    ASSERT_TRUE(trigger("USB2", [&] { return logResults().size() == 3 && waiting("USB2", 1) && waiting("USB1", 0); }))
        << status(0).toStdString() << " " << status(1).toStdString() << " " << logResults().join(u' ').toStdString();
    EXPECT_EQ(unitValue("USB1", "opened"), 1);
    EXPECT_EQ(logResults(), (QStringList{u"SUCCESS"_qs, u"SUCCESS"_qs, u"SUCCESS"_qs}));

    // From then on each trigger marks one part on each unit.
    const long long returnedReceived = unitValue("USB1", "received");
    ASSERT_TRUE(trigger("USB2", [&] { return logResults().size() == 5 && waiting("USB2", 1) && waiting("USB1", 0); }))
        << status(0).toStdString() << " " << status(1).toStdString() << " " << logResults().join(u' ').toStdString();
    EXPECT_GT(unitValue("USB1", "received"), returnedReceived) << "the returned unit marked its part";
    EXPECT_EQ(logResults(), QStringList(5, u"SUCCESS"_qs));
}

TEST_F(TwoUnitLineStateTest, ATriggerRightAfterAnUnplugMarksTheOtherUnitsPartWithoutABox)
{
    ASSERT_NO_FATAL_FAILURE(startWaiting(2));
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const qsizetype told = shownAbout(u"USB1"_qs).size();
        // The other unit's trigger comes as the unit is pulled, while its device host still
        // takes the unit away.
        ASSERT_EQ(m_host.control("unplug USB1"), "ok");
        // The unit's own part, if the trigger came before its removal was seen, fails.
        ASSERT_TRUE(trigger("USB2", [&] { return logResults().count(u"SUCCESS"_qs) == 2 * round - 1 && waiting("USB2", 1); }))
            << status(0).toStdString() << " " << status(1).toStdString() << " " << logResults().join(u' ').toStdString();
        ASSERT_TRUE(waitUntil([&] { return status(0) == u"Removed"; })) << status(0).toStdString();
        // The removal is told once; no loading of the unit was tried while it was gone.
        EXPECT_EQ(m_dialogs.messages().size() - told, shownAbout(u"USB1"_qs).size() - told);
        EXPECT_EQ(shownAbout(u"USB1"_qs).size() - told, 1) << m_dialogs.messages().join('\n').toStdString();

        // Back, it is loaded at the next trigger and waits with the other unit.
        ASSERT_NO_FATAL_FAILURE(replug("USB1"));
        ASSERT_TRUE(trigger("USB2", [&] { return logResults().count(u"SUCCESS"_qs) == 2 * round && waiting("USB2", 1) && waiting("USB1", 0); }))
            << status(0).toStdString() << " " << logResults().join(u' ').toStdString();
    }
}

// Unit USB1's section holds an offset the controller cannot take; USB2 is set up well.
class RefusedUnitLineStateTest : public LineStateTest {
protected:
    RefusedUnitLineStateTest()
        : LineStateTest("[Machines]\nDefault=USB1,USB2\n[USB1]\n" + kUnit + "OffsetX=40000\n[USB2]\n" + kUnit, 2)
    {
    }
};

TEST_F(RefusedUnitLineStateTest, AUnitWhoseSectionIsRefusedSitsOutEveryStartHomingAndTrigger)
{
    m_frame = std::make_unique<shell::CMainFrame>(m_doc, m_folder.filePath("KAVELMARK.INI"), QString());
    ASSERT_TRUE(m_frame->OpenDocument(savePart(u"Bracket.kvl"_qs)));
    m_frame->LoadFrame();
    m_frame->show();
    ASSERT_TRUE(waitUntil([&] { return shownAbout(u"USB1"_qs).size() == 1 && pane(shell::PANE_STATUS) == u"Disabled"; }))
        << pane(shell::PANE_STATUS).toStdString() << " " << m_dialogs.messages().join('\n').toStdString();
    EXPECT_TRUE(shownAbout(u"USB1"_qs).first().contains(u"OffsetX"_qs)) << shownAbout(u"USB1"_qs).first().toStdString();

    // The operator's Start loads the other unit, whose job waits; Home homes it beside its job.
    m_frame->Command(shell::ID_START_MARKING)->trigger();
    ASSERT_TRUE(waitUntil([&] { return waiting("USB2", 1); })) << status(1).toStdString();
    m_frame->Command(shell::ID_SETUP_HOME)->trigger();
    ASSERT_TRUE(waitUntil([&] { return waiting("USB2", 1); })) << status(1).toStdString();
    for (int part = 1; part <= 2; ++part)
        ASSERT_TRUE(trigger("USB2", [&] { return logResults().size() == part && waiting("USB2", 1); }))
            << status(1).toStdString() << " " << logResults().join(u' ').toStdString();

    EXPECT_EQ(unitValue("USB1", "received"), 0) << "the refused unit marked";
    EXPECT_FALSE(readyOn("USB1"));
    EXPECT_EQ(pane(shell::PANE_STATUS), u"Disabled");
    EXPECT_EQ(shownAbout(u"USB1"_qs).size(), 1) << "the refusal is told once, at the loading";
    EXPECT_EQ(logResults(), QStringList(2, u"SUCCESS"_qs));
}

TEST_F(TwoUnitLineStateTest, AReturnedUnitWhoseSectionIsRefusedMarksNothingAndTellsNoBox)
{
    ASSERT_NO_FATAL_FAILURE(startWaiting(2));
    ASSERT_EQ(m_host.control("unplug USB1"), "ok");
    ASSERT_TRUE(waitUntil([&] { return status(0) == u"Removed"; })) << status(0).toStdString();
    const qsizetype told = m_dialogs.messages().size();
    // While it was away, its section got a value the controller cannot take.
    QFile ini(m_folder.filePath("KAVELMARK.INI"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_GT(ini.write("[Machines]\nDefault=USB1,USB2\n[USB1]\n" + kUnit + "OffsetY=40000\n[USB2]\n" + kUnit), 0);
    ini.close();

    ASSERT_NO_FATAL_FAILURE(replug("USB1"));
    const long long received = unitValue("USB1", "received");
    for (int part = 1; part <= 2; ++part)
        ASSERT_TRUE(trigger("USB2", [&] { return logResults().size() == part && waiting("USB2", 1); }))
            << status(0).toStdString() << " " << status(1).toStdString();
    EXPECT_EQ(status(0), u"Disabled");
    EXPECT_EQ(pane(shell::PANE_STATUS), u"Disabled");
    EXPECT_EQ(unitValue("USB1", "received"), received);
    EXPECT_FALSE(readyOn("USB1"));
    EXPECT_EQ(m_dialogs.messages().size(), told) << m_dialogs.messages().join('\n').toStdString();
}

// One unit whose head is enabled by input bit 1.
class EnabledUnitLineStateTest : public LineStateTest {
protected:
    EnabledUnitLineStateTest() : LineStateTest("[Machines]\nDefault=USB1\n[USB1]\n" + kUnit + "Enable=0x102\n", 1) {}

    static constexpr const char *kEnabled = "inputs USB1 0x2";
};

TEST_F(EnabledUnitLineStateTest, ThePaneFollowsTheJobAfterAHomingBesideItAndAfterNotEnabled)
{
    ASSERT_EQ(m_host.control(kEnabled), "ok");
    // Each part waits for input bit 2 before its mark.
    ASSERT_NO_FATAL_FAILURE(openWindow(saveJob(u"Held.kvl"_qs, {{model::NODE_ROOT, u"Root,S,,0,0.00"_qs},
                                                                 {model::NODE_INPUT, u"0x104,0"_qs},
                                                                 {model::NODE_MARK_2D, u"Auto,ASCII,SN0099,0.2,0,10,20,0,0,0,I,1"_qs},
                                                                 {model::NODE_END, {}}})));
    m_frame->Command(shell::ID_START_MARKING)->trigger();
    ASSERT_TRUE(waitUntil([&] { return waiting("USB1", 0) && pane(shell::PANE_STATUS) == u"Wait Trigger..."; }))
        << pane(shell::PANE_STATUS).toStdString();

    // Home beside the waiting job: once homed, the pane reads the job's state again.
    m_frame->Command(shell::ID_SETUP_HOME)->trigger();
    ASSERT_TRUE(waitUntil([&] { return pane(shell::PANE_STATUS) == u"Wait Trigger..."; }))
        << pane(shell::PANE_STATUS).toStdString();

    // A part begins and waits for its input; the operator's Start finds the head not enabled.
    ASSERT_EQ(m_host.control("trigger USB1 0x1"), "ok");
    ASSERT_TRUE(waitUntil([&] { return pane(shell::PANE_STATUS).startsWith(u"Input"); })) << pane(shell::PANE_STATUS).toStdString();
    ASSERT_EQ(m_host.control("inputs USB1 0x0"), "ok");
    m_frame->Command(shell::ID_START_MARKING)->trigger();
    ASSERT_TRUE(waitUntil([&] { return pane(shell::PANE_STATUS) == u"Not enabled"; })) << pane(shell::PANE_STATUS).toStdString();

    // Enabled again, with the part's input: the part is marked and the job waits again.
    ASSERT_EQ(m_host.control("inputs USB1 0x6"), "ok");
    ASSERT_TRUE(waitUntil([&] { return logResults().size() == 1 && pane(shell::PANE_STATUS) == u"Wait Trigger..."; }))
        << pane(shell::PANE_STATUS).toStdString() << " " << logResults().join(u' ').toStdString();
    ASSERT_TRUE(waitUntil([&] { return waiting("USB1", 0); }));
}

TEST_F(OneUnitLineStateTest, ADocumentOpenedWithAutoExecuteReplacesTheWaitingJob)
{
    ASSERT_NO_FATAL_FAILURE(startWaiting(1));
    const QString next = savePart(u"Plate.kvl"_qs, u"Root,S,,1,0.00"_qs);
    ASSERT_TRUE(m_frame->OpenDocument(next));

    // The new document's job waits for its trigger; nothing was marked for the old one.
    ASSERT_TRUE(waitUntil([&] {
        return m_frame->Core().Setup().Machines()[0]->m_strJobName == u"Plate.kvl" && waiting("USB1", 0);
    })) << status(0).toStdString() << " " << logLines().join('\n').toStdString();
    EXPECT_TRUE(logResults().isEmpty()) << logLines().join('\n').toStdString();

    // The line's trigger marks the new document's part.
    ASSERT_TRUE(trigger("USB1", [&] { return logResults().size() == 1 && waiting("USB1", 0); }))
        << status(0).toStdString();
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines().first().contains(u"Plate.kvl")) << logLines().first().toStdString();
}

} // namespace line_state
