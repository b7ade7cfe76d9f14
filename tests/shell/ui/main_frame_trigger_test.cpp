// A production line's triggers reach the main window through the units' trigger inputs on a
// real device host: the simulated unit's input, the machine's event thread, the window's
// Start Marking. A trigger marks exactly the parts it was meant for: a contact that bounces, or
// a second unit's trigger while the first marks, never cuts a part short or starts a part that
// nobody triggered; the operator's Start Marking during a part restarts the job; an abort that
// the job raises itself while its unit waits ends the wait at once.

#include "model/debug_log.h"
#include "model/node_types.h"
#include "platform/user_dialogs.h"
#include "tests/machine/job_runner_support.h"
#include "tests/shell/ui/main_frame_on_sim.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr long long kTriggerInput = 0x01;
constexpr long long kReadyOutput = 0x01;
// Input bit 3 lets a part go on past its Wait Input node.
constexpr long long kPartGoesOnInput = 0x08;

// The trigger on input bit 0, Ready and Complete on output bits 0 and 1.
const QByteArray kTriggeredUnit = "Trigger=0x101\nReady=0x001\nComplete=0x002\n";
// As kTriggeredUnit, and bit 0 is also the Acknowledge input, so that the unit's controller
// reports the trigger input while a part is marked (Acknowledge is one of the inputs it watches
// then): every bounce of the contact reaches the window during the part. With no alert open,
// Acknowledge does nothing.
const QByteArray kWatchedTriggerUnit = kTriggeredUnit + "Acknowledge=0x101\n";

QByteArray configuration(const QByteArray &unit, int units)
{
    return units == 1 ? "[Machines]\nDefault=USB1\n[USB1]\n" + unit
                      : "[Machines]\nDefault=USB1,USB2\n[USB1]\n" + unit + "[USB2]\n" + unit;
}

// Counts the triggers the window has handled, by the debug line each one writes.
class TriggerCount : public model::DebugLogSink {
public:
    void AddLine(const QString &line, int repeat) override
    {
        const std::lock_guard lock(m_mutex);
        // A repeat of the last line that the same thread wrote comes as "(xN)"; lines of other
        // threads may come in between.
        bool &lastWasTrigger = m_lastWasTrigger[std::this_thread::get_id()];
        const bool trigger = line.endsWith(u"Trigger sent") || (repeat > 0 && lastWasTrigger);
        lastWasTrigger = trigger;
        if (trigger)
            ++m_count;
    }
    int count() const
    {
        const std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    mutable std::mutex m_mutex;
    int m_count = 0;
    std::map<std::thread::id, bool> m_lastWasTrigger;
};

class MainFrameTriggerTest : public shell_testing::MainFrameOnSim {
protected:
    MainFrameTriggerTest(const QByteArray &unit, int units)
        : MainFrameOnSim(configuration(unit, units),
                         units == 1 ? QStringList{u"USB1"_qs} : QStringList{u"USB1"_qs, u"USB2"_qs})
    {
    }
    ~MainFrameTriggerTest() override { model::SetDebugLogSink(m_previousSink); }

    long long unitValue(const std::string &unit, const char *field) { return m_host.stateValue(unit, field); }
    QStringList logResults() const { return machine_testing::ProductionResults(m_logPath); }
    // The unit's job waits for its trigger: Ready on, the trigger watched.
    bool armed(const std::string &unit)
    {
        return (unitValue(unit, "outputs") & kReadyOutput) != 0 && (unitValue(unit, "hot-second") & kTriggerInput) != 0;
    }
    // As armed, and the window shows it (a job without a Background block).
    bool waiting(const std::string &unit, int index) { return armed(unit) && status(index) == u"Wait Trigger..."; }
    // The program has read the unit's pulsed trigger input (the simulator lets it go then).
    bool pulseRead(const std::string &unit) { return (unitValue(unit, "inputs") & kTriggerInput) == 0; }

    // Opens the window on a single part that waits at a Wait Input node for input bit 3 before
    // it marks, then starts marking and waits until every unit waits for its trigger.
    void startWaitingJob(int units)
    {
        const QString job = saveJob(u"Bracket.kvl"_qs, {{model::NODE_ROOT, u"Root,S,,0,0.00"_qs},
                                                         {model::NODE_INPUT, u"0x108,0"_qs},
                                                         {model::NODE_MARK_2D, u"Auto,ASCII,SN0099,0.2,0,10,20,0,0,0,I,1"_qs},
                                                         {model::NODE_END, {}}});
        ASSERT_NO_FATAL_FAILURE(openWindow(job));
        m_frame->Command(shell::ID_START_MARKING)->trigger();
        ASSERT_TRUE(waitUntil([&] { return waiting("USB1", 0) && (units == 1 || waiting("USB2", 1)); }))
            << status(0).toStdString();
    }

    // The part of machine `index` waits at its Wait Input node.
    bool inPart(int index) { return status(index) == u"Input 0x108,0\n"; }

    // Sets the unit's inputs to `others` and pulses its trigger input, then waits until
    // `condition` holds.
    template <typename Condition>
    bool pulse(const std::string &unit, long long others, Condition condition)
    {
        EXPECT_EQ(m_host.control("inputs " + unit + " " + std::to_string(others)), "ok");
        EXPECT_EQ(m_host.control("trigger " + unit + " 0x1"), "ok");
        return waitUntil(condition);
    }
    void setInputs(const std::string &unit, long long inputs)
    {
        ASSERT_EQ(m_host.control("inputs " + unit + " " + std::to_string(inputs)), "ok");
    }

    // Closes USB1's trigger contact until `condition` holds (which shows that the trigger was
    // heard, and finds the trigger watched), then lets it go and waits until the window has been
    // told. A pulse (which the simulator ends at the first read of the inputs) would do only by
    // luck while anything else reads them over and over, a Background or a Wait Input node, which
    // may read it before the event thread does.
    template <typename Condition>
    bool holdTrigger(Condition condition)
    {
        EXPECT_EQ(m_host.control("inputs USB1 " + std::to_string(kTriggerInput)), "ok");
        const bool done = waitUntil(condition);
        EXPECT_EQ(m_host.control("inputs USB1 0"), "ok");
        return waitUntil([&] { return (m_doc.Inputs() & kTriggerInput) == 0; }) && done;
    }

    std::shared_ptr<TriggerCount> m_triggers = std::make_shared<TriggerCount>();
    std::shared_ptr<model::DebugLogSink> m_previousSink = model::SetDebugLogSink(m_triggers);
};

// A bounce `gap` apart from the edge that started the part; 0 sends the two pulses back to back.
class TriggerBounceTest : public MainFrameTriggerTest, public testing::WithParamInterface<std::chrono::milliseconds> {
protected:
    TriggerBounceTest() : MainFrameTriggerTest(kTriggeredUnit, 1) {}
};

TEST_P(TriggerBounceTest, ABouncingTriggerMarksOnePartWhole)
{
    ASSERT_NO_FATAL_FAILURE(startWaitingJob(1));
    ASSERT_NO_FATAL_FAILURE(setInputs("USB1", 0));
    ASSERT_EQ(m_host.control("trigger USB1 0x1"), "ok");
    std::this_thread::sleep_for(GetParam());
    ASSERT_EQ(m_host.control("trigger USB1 0x1"), "ok");
    ASSERT_TRUE(waitUntil([&] { return inPart(0); })) << status(0).toStdString();

    // The part goes on and is marked whole; the job waits for the next one.
    ASSERT_NO_FATAL_FAILURE(setInputs("USB1", kPartGoesOnInput));
    ASSERT_TRUE(waitUntil([&] { return !logResults().isEmpty() && waiting("USB1", 0); }))
        << status(0).toStdString() << " " << logResults().join(u' ').toStdString();
    EXPECT_EQ(logResults(), QStringList{u"SUCCESS"_qs});
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(EdgesApart, TriggerBounceTest, testing::Values(0ms, 5ms, 10ms, 20ms),
                         [](const testing::TestParamInfo<std::chrono::milliseconds> &info) {
                             return std::to_string(info.param.count()) + "ms";
                         });

class WatchedTriggerTest : public MainFrameTriggerTest {
protected:
    WatchedTriggerTest() : MainFrameTriggerTest(kWatchedTriggerUnit, 1) {}
};

class OneUnitTriggerTest : public MainFrameTriggerTest {
protected:
    OneUnitTriggerTest() : MainFrameTriggerTest(kTriggeredUnit, 1) {}
};

TEST_F(WatchedTriggerTest, ABounceThatReachesTheWindowDuringThePartLeavesThePartAlone)
{
    ASSERT_NO_FATAL_FAILURE(startWaitingJob(1));
    ASSERT_TRUE(trigger("USB1", [&] { return inPart(0) && pulseRead("USB1"); })) << status(0).toStdString();
    ASSERT_TRUE(waitUntil([&] { return m_triggers->count() == 1; }));

    // The contact closes again while the part waits at its input: the window hears of it.
    ASSERT_TRUE(holdTrigger([&] { return m_triggers->count() == 2; })) << m_triggers->count();
    EXPECT_TRUE(inPart(0)) << status(0).toStdString();

    ASSERT_NO_FATAL_FAILURE(setInputs("USB1", kPartGoesOnInput));
    ASSERT_TRUE(waitUntil([&] { return !logResults().isEmpty() && waiting("USB1", 0); }))
        << status(0).toStdString() << " " << logResults().join(u' ').toStdString();
    EXPECT_EQ(logResults(), QStringList{u"SUCCESS"_qs});
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('\n').toStdString();
}

TEST_F(OneUnitTriggerTest, APushButtonMarksOnePartForEachPressHoweverLongItIsHeld)
{
    ASSERT_NO_FATAL_FAILURE(startWaitingJob(1));
    const auto marked = [&](int parts) { return logResults().size() == parts && waiting("USB1", 0); };

    // Held through the whole part and past the next wait: one part.
    ASSERT_NO_FATAL_FAILURE(setInputs("USB1", kTriggerInput));
    ASSERT_TRUE(waitUntil([&] { return inPart(0); })) << status(0).toStdString();
    ASSERT_NO_FATAL_FAILURE(setInputs("USB1", kTriggerInput | kPartGoesOnInput));
    ASSERT_TRUE(waitUntil([&] { return marked(1); })) << status(0).toStdString();
    ASSERT_NO_FATAL_FAILURE(setInputs("USB1", kPartGoesOnInput));
    ASSERT_TRUE(waitUntil([&] { return (m_doc.Inputs() & kTriggerInput) == 0; }));
    EXPECT_EQ(m_triggers->count(), 1);
    EXPECT_TRUE(marked(1)) << status(0).toStdString();

    // Pressed, then let go while the part is marked (the trigger is not watched then), twice:
    // each press marks its part.
    for (int part = 2; part <= 3; ++part) {
        ASSERT_NO_FATAL_FAILURE(setInputs("USB1", kTriggerInput));
        ASSERT_TRUE(waitUntil([&] { return inPart(0); })) << "part " << part << " " << status(0).toStdString();
        ASSERT_NO_FATAL_FAILURE(setInputs("USB1", kPartGoesOnInput));
        ASSERT_TRUE(waitUntil([&] { return marked(part); })) << "part " << part << " " << status(0).toStdString();
    }
    EXPECT_EQ(logResults(), (QStringList{u"SUCCESS"_qs, u"SUCCESS"_qs, u"SUCCESS"_qs}));
    EXPECT_EQ(m_triggers->count(), 3);
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('\n').toStdString();
}

TEST_F(OneUnitTriggerTest, StartMarkingDuringAPartRestartsTheJob)
{
    ASSERT_NO_FATAL_FAILURE(startWaitingJob(1));
    ASSERT_TRUE(trigger("USB1", [&] { return inPart(0); })) << status(0).toStdString();

    // The operator's Start Marking aborts the part and starts the job again.
    m_frame->Command(shell::ID_START_MARKING)->trigger();
    ASSERT_TRUE(waitUntil([&] { return logResults().size() == 1 && waiting("USB1", 0); }))
        << status(0).toStdString() << " " << logResults().join(u' ').toStdString();
    EXPECT_EQ(logResults(), QStringList{u"FAIL"_qs});
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('\n').toStdString();

    // The restarted job marks the next trigger's part.
    ASSERT_TRUE(pulse("USB1", kPartGoesOnInput, [&] { return logResults().size() == 2 && waiting("USB1", 0); }))
        << status(0).toStdString() << " " << logResults().join(u' ').toStdString();
    EXPECT_EQ(logResults(), (QStringList{u"FAIL"_qs, u"SUCCESS"_qs}));
}

class TwoUnitTriggerTest : public MainFrameTriggerTest {
protected:
    TwoUnitTriggerTest() : MainFrameTriggerTest(kTriggeredUnit, 2) {}
};

TEST_F(TwoUnitTriggerTest, TwoTriggersAtOnceMarkOnePartOnEachUnit)
{
    ASSERT_NO_FATAL_FAILURE(startWaitingJob(2));
    ASSERT_NO_FATAL_FAILURE(setInputs("USB1", 0));
    ASSERT_NO_FATAL_FAILURE(setInputs("USB2", 0));
    ASSERT_EQ(m_host.control("trigger USB1 0x1"), "ok");
    ASSERT_EQ(m_host.control("trigger USB2 0x1"), "ok");
    // Both parts wait at their input once the window has heard both triggers.
    ASSERT_TRUE(waitUntil([&] {
        return inPart(0) && inPart(1) && pulseRead("USB1") && pulseRead("USB2") && m_triggers->count() == 2;
    })) << status(0).toStdString() << " " << status(1).toStdString() << " " << m_triggers->count();

    ASSERT_NO_FATAL_FAILURE(setInputs("USB1", kPartGoesOnInput));
    ASSERT_NO_FATAL_FAILURE(setInputs("USB2", kPartGoesOnInput));
    ASSERT_TRUE(waitUntil([&] { return logResults().size() >= 2 && waiting("USB1", 0) && waiting("USB2", 1); }))
        << status(0).toStdString() << " " << status(1).toStdString() << " " << logResults().join(u' ').toStdString();
    EXPECT_EQ(logResults(), (QStringList{u"SUCCESS"_qs, u"SUCCESS"_qs}));
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('\n').toStdString();
}

class BackgroundAbortTest : public MainFrameTriggerTest {
protected:
    BackgroundAbortTest() : MainFrameTriggerTest(kTriggeredUnit, 1) {}

    // A part that marks at once, with a Background block given as records.
    void openWithBackground(std::initializer_list<std::pair<int, QString>> background)
    {
        std::vector<std::pair<int, QString>> records{
            {model::NODE_ROOT, u"Root,S,,0,0.00"_qs},
            {model::NODE_MARK_2D, u"Auto,ASCII,SN0099,0.2,0,10,20,0,0,0,I,1"_qs},
            {model::NODE_END, {}},
            {model::NODE_BACKGROUND, {}}};
        records.insert(records.end(), background);
        records.emplace_back(model::NODE_END, QString());
        const QString path = m_folder.filePath(u"Background.kvl"_qs);
        model::CKavelDoc doc;
        for (const auto &[type, text] : records)
            doc.GetTreeView()->AddNode(model::TreeItem(), type, text);
        ASSERT_TRUE(doc.OnSaveDocument(path));
        ASSERT_NO_FATAL_FAILURE(openWindow(path));
    }

    QStringList alerts343() const
    {
        return m_dialogs.messages().filter(u"has no If before it"_qs);
    }
};

TEST_F(BackgroundAbortTest, AnAbortRaisedByTheBackgroundEndsTheTriggerWaitAtOnce)
{
    // When input bit 3 is on, the Background runs an If whose block starts with an Else, which
    // aborts the job.
    ASSERT_NO_FATAL_FAILURE(openWithBackground({{model::NODE_IF, u"I,0x108"_qs},
                                                {model::NODE_IF, u"I,0x000,E"_qs},
                                                {model::NODE_END, {}},
                                                {model::NODE_END, {}},
                                                {model::NODE_DELAY, u"0.02"_qs}}));
    m_frame->Command(shell::ID_START_MARKING)->trigger();
    ASSERT_TRUE(waitUntil([&] { return armed("USB1"); })) << status(0).toStdString();

    ASSERT_NO_FATAL_FAILURE(setInputs("USB1", kPartGoesOnInput));
    // The job ends: Ready off, only the trigger watched.
    ASSERT_TRUE(waitUntil([&] {
        return (unitValue("USB1", "outputs") & kReadyOutput) == 0 && unitValue("USB1", "hot-second") == kTriggerInput &&
               !m_frame->Core().Setup().Machines()[0]->JobRunning();
    })) << status(0).toStdString();
    EXPECT_EQ(alerts343().size(), 1) << m_dialogs.messages().join('\n').toStdString();
    EXPECT_TRUE(logResults().isEmpty());

    // The next trigger is not swallowed: it starts the job again, which waits for its part.
    ASSERT_TRUE(holdTrigger([&] { return armed("USB1"); })) << status(0).toStdString();
    ASSERT_TRUE(holdTrigger([&] { return logResults().size() == 1 && armed("USB1"); }))
        << status(0).toStdString();
    EXPECT_EQ(logResults(), QStringList{u"SUCCESS"_qs});
}

TEST_F(BackgroundAbortTest, AnElseWithoutAnIfInTheBackgroundIsReportedOnceAJob)
{
    ASSERT_NO_FATAL_FAILURE(openWithBackground({{model::NODE_IF, u"I,0x000,E"_qs},
                                                {model::NODE_END, {}},
                                                {model::NODE_DELAY, u"0.02"_qs}}));
    m_frame->Command(shell::ID_START_MARKING)->trigger();
    ASSERT_TRUE(waitUntil([&] { return armed("USB1") && alerts343().size() == 1; })) << status(0).toStdString();

    // The Background goes on over and over while the job marks its parts, told once.
    ASSERT_TRUE(holdTrigger([&] { return logResults().size() == 1 && armed("USB1"); }))
        << status(0).toStdString();
    ASSERT_TRUE(holdTrigger([&] { return logResults().size() == 2 && armed("USB1"); }))
        << status(0).toStdString();
    EXPECT_EQ(logResults(), (QStringList{u"SUCCESS"_qs, u"SUCCESS"_qs}));
    EXPECT_EQ(alerts343().size(), 1) << m_dialogs.messages().join('\n').toStdString();
}

} // namespace
