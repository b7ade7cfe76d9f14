// The machine layer against a real device host serving two simulated controllers.

#include "machine/machine_norq3.h"
#include "tests/e2e/sim_machines.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <future>

using namespace machine;
using namespace std::chrono_literals;

namespace {

// Three units are listed but the host serves only USB1 and USB2, so loading stops at USB3; USB1's
// E-Stop on input byte 0, bit 2 gives the hot mask of 0x04 checked later, and USB2 carries the
// name Right.
constexpr char kMachineConfiguration[] = "[Machines]\n"
                                  "Default=USB1,USB2,USB3\n"
                                  "[USB1]\n"
                                  "E-Stop=0x104\n"
                                  "[USB2]\n"
                                  "Name=Right\n";

class MachineE2eTest : public e2e::SimMachinesFixture {
protected:
    MachineE2eTest()
        : SimMachinesFixture(kMachineConfiguration, {QStringLiteral("USB1"), QStringLiteral("USB2")}, {}, platform::IDIGNORE,
                             false)
    {
        // Nothing is opened at setup, so each test opens the machines itself through loadMachines
        // and may first set faults on the host.
        m_openAtSetUp = false;
    }

    // Loads the configuration and opens the machines in order up to the first that fails, as
    // the program's loading does; the number opened.
    int loadMachines()
    {
        readMachines();
        int opened = 0;
        // The loop stops at the first Open that fails: with three units configured and two served,
        // it returns 2 and the third machine stays closed.
        while (opened < int(m_setup.Machines().size()) && openMachine(opened))
            ++opened;
        return opened;
    }

    // A fresh machine object for a unit, as a reload makes one.
    std::unique_ptr<CMachineNorq3> openAgain(const QString &name, int index)
    {
        // The device directory has to be set before Open, or the machine would look for its
        // controller elsewhere than the host's folder.
        auto m = std::make_unique<CMachineNorq3>(&m_messages, name, 0);
        m->m_nIndex = index;
        m->m_strIniPath = m_setup.IniPath();
        m->SetDeviceDirectory(m_deviceFolder);
        return m;
    }

    // Succeeds once at least count messages with this id have come from the machine at this index,
    // or fails when waitUntil gives up.
    bool waitForMessage(model::ProgramMessageId id, int index, std::size_t count = 1)
    {
        return waitUntil([&] { return m_window.of(id, index).size() >= count; });
    }

    std::string idle(const std::string &unit) { return m_host.control("idle " + unit); }
};

TEST_F(MachineE2eTest, BothControllersOpenAndLoadingStopsAtTheAbsentOne)
{
    ASSERT_EQ(loadMachines(), 2);
    ASSERT_EQ(m_setup.Machines().size(), 3u);
    EXPECT_FALSE(m_setup.Machines()[2]->IsOpen());
    ASSERT_EQ(m_dialogs.messages().size(), 1);
    const QString message = m_dialogs.messages()[0];
    EXPECT_TRUE(message.startsWith("The machine cannot be opened at ")) << message.toStdString();
    EXPECT_TRUE(message.contains("KAVELUSB3")) << message.toStdString();

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        CMachineNorq3 &m = machine(i);
        EXPECT_TRUE(m.IsOpen());
        std::uint32_t version = 0, config = 0;
        std::uint16_t board = 0, unit = 0, faults = 0;
        ASSERT_TRUE(m.GetVersion(&version, &board, &config, &unit, &faults));
        EXPECT_EQ(version, kDriverVersion);
        EXPECT_EQ(m.GetState(nullptr), MACHINE_READY);
        EXPECT_TRUE(m.IsOk());
        EXPECT_TRUE(m.SendMotorConfig());
        EXPECT_TRUE(m.SendSpeed());
    }
    EXPECT_EQ(machine(1).m_strName, "Right");

    // Each controller in use by a machine is taken, so none is offered as available.
    EXPECT_TRUE(EnumUsbMachines(m_deviceFolder, {}).isEmpty());
    const auto closeStart = std::chrono::steady_clock::now();
    EXPECT_TRUE(machine(1).Close());
    // Close has to return within m_patience, so a thread that fails to end shows here as a slow
    // close.
    EXPECT_LT(std::chrono::steady_clock::now() - closeStart, m_patience);
    // The device host lets go of the closed handle a moment later.
    EXPECT_TRUE(waitUntil(
        [&] { return EnumUsbMachines(m_deviceFolder, {}) == QStringList({"USB2"}); }));
    // The second argument leaves out the names it is given, so once USB2 is excluded nothing
    // remains.
    EXPECT_TRUE(EnumUsbMachines(m_deviceFolder, {"USB2"}).isEmpty());
}

TEST_F(MachineE2eTest, HomeJogOutputsPauseResumeAndAbort)
{
    ASSERT_EQ(loadMachines(), 2);
    CMachineNorq3 &m = machine(0);

    // The simulated controller's own account, when the device host offers it.
    auto simulated = [&](const std::string &field) {
        // Without test controls the lambda gives -2, and every check against the simulator's own
        // account is skipped.
        return m_host.hasTestControls() ? m_host.stateValue("USB1", field) : -2;
    };
    auto position = [&] {
        std::int32_t w = -1, x = -1, y = -1, z = -1;
        EXPECT_TRUE(m.GetPosition(&w, &x, &y, &z));
        return std::pair(x, y);
    };

    ASSERT_TRUE(m.Jog({20, 700, 800, 0, 0}));
    if (m_host.hasTestControls())
        idle("USB1");
    // The jog's target was x 700, y 800, and the machine reads that back once the unit is idle.
    EXPECT_EQ(position(), std::pair(700, 800));

    ASSERT_TRUE(m.Home(0, 0, 0, 0, 0));
    if (m_host.hasTestControls()) {
        idle("USB1");
        // Homing ends with the simulated head at (100, 100), and the machine's reading agrees.
        EXPECT_EQ(simulated("x"), 100);
        EXPECT_EQ(simulated("y"), 100);
    }
    EXPECT_EQ(position(), std::pair(100, 100));
    EXPECT_TRUE(waitForMessage(model::WM_POSITION_XY, 0));

    auto outputsNow = [&] {
        std::uint32_t inputs = 0, outputs = 0;
        EXPECT_TRUE(m.GetInputOutput(&inputs, &outputs));
        if (m_host.hasTestControls()) {
            EXPECT_EQ(simulated("outputs"), outputs);
        }
        return outputs;
    };
    // 0x0201 is byte 1, bit 0, so 0x100; 0x0202 adds byte 1, bit 1 for 0x300; true then switches
    // 0x0201 off, leaving 0x200.
    ASSERT_TRUE(m.SetOutputBit(0x0201, false)); // output byte 1, bit 0
    EXPECT_EQ(outputsNow(), 0x100u);
    ASSERT_TRUE(m.SetOutputByName("0x0202", false)); // false: switched on
    EXPECT_EQ(outputsNow(), 0x300u);
    ASSERT_TRUE(m.SetOutputBit(0x0201, true));
    EXPECT_EQ(outputsNow(), 0x200u);

    // While paused the machine reports busy and sends a motor event; Resume brings it back to
    // ready.
    ASSERT_TRUE(m.Pause(1));
    EXPECT_EQ(m.GetState(nullptr), MACHINE_BUSY);
    EXPECT_TRUE(waitForMessage(model::WM_MOTOR_EVENT, 0));
    ASSERT_TRUE(m.Resume());
    EXPECT_EQ(m.GetState(nullptr), MACHINE_READY);

    ASSERT_TRUE(m.Abort());
    EXPECT_TRUE(m.m_bAbort);
    EXPECT_FALSE(m.IsOk()); // aborted until the next job starts
    // Only the absent third machine has said anything.
    EXPECT_EQ(m_dialogs.messages().size(), 1) << m_dialogs.messages().join("\n").toStdString();
}

TEST_F(MachineE2eTest, AHotInputReachesTheProgramThroughInputUpdate)
{
    if (!m_host.hasTestControls())
        GTEST_SKIP() << "this device host offers no test controls";
    ASSERT_EQ(loadMachines(), 2);
    CMachineNorq3 &m = machine(0);
    // The E-Stop input 0x104 becomes hot mask 0x04, so raising input 0x4 on the host brings an
    // E-Stop message and an I/O update from machine 0 only.
    ASSERT_TRUE(m.SetHotInput(0, m.m_hotMask));
    EXPECT_EQ(m.m_hotMask, 0x04u);
    EXPECT_EQ(m_host.control("inputs USB1 0x4"), "ok");
    ASSERT_TRUE(waitForMessage(model::WM_ESTOP, 0));
    const auto updates = m_window.of(model::WM_IO_UPDATE, 0);
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back().inputs, 0x04u);
    EXPECT_TRUE(m_window.of(model::WM_ESTOP, 1).empty());
}

TEST_F(MachineE2eTest, NineFailedRequestsThenSuccessGiveSuccessWithoutAlert)
{
    if (!m_host.hasTestControls())
        GTEST_SKIP() << "this device host offers no test controls";
    ASSERT_EQ(loadMachines(), 2);
    m_dialogs.clear(); // the absent third machine's message
    // Nine one-shot stalls on request 24 are taken up by retries without an alert; ten make the
    // call fail, with one alert headed by the unit's name.
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(m_host.control("fault USB1 vendor stall once 24"), "ok");
    EXPECT_TRUE(machine(0).SetHotInput(0, 4));
    EXPECT_TRUE(m_dialogs.messages().isEmpty());

    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(m_host.control("fault USB1 vendor stall once 24"), "ok");
    EXPECT_FALSE(machine(0).SetHotInput(0, 4));
    ASSERT_EQ(m_dialogs.messages().size(), 1);
    EXPECT_TRUE(m_dialogs.messages()[0].startsWith("USB1|"));
    // Each fault fires once, so after the ten are spent the same call succeeds again.
    EXPECT_TRUE(machine(0).SetHotInput(0, 4)); // the faults are used up
}

TEST_F(MachineE2eTest, RemovalWhileIdleIsReportedAndTheReplugOpensAgain)
{
    if (!m_host.hasTestControls())
        GTEST_SKIP() << "this device host offers no test controls";
    ASSERT_EQ(loadMachines(), 2);
    EXPECT_EQ(m_host.control("unplug USB1"), "ok");
    // A unit removed while idle is reported to the program, and the machine closes itself; calls
    // on it then fail without raising another dialog.
    ASSERT_TRUE(waitForMessage(model::WM_DEVICE_REMOVED, 0));
    EXPECT_TRUE(waitUntil([&] { return !machine(0).IsOpen(); }));
    EXPECT_FALSE(machine(0).SetHotInput(0, 4));
    EXPECT_EQ(m_dialogs.messages().size(), 1); // the absent third machine's
    machine(0).Close();
    EXPECT_TRUE(machine(1).IsOpen());

    replug("USB1");
    // After the replug a fresh machine object for the same unit opens and is ready, as it would be
    // after a reload.
    auto again = openAgain("USB1", 0);
    ASSERT_TRUE(again->Open());
    EXPECT_EQ(again->GetState(nullptr), MACHINE_READY);
    EXPECT_TRUE(again->Close());
}

TEST_F(MachineE2eTest, RemovalWhileHomingEndsTheHomeAndNoThreadHangs)
{
    if (!m_host.hasTestControls())
        GTEST_SKIP() << "this device host offers no test controls";
    ASSERT_EQ(loadMachines(), 2);
    CMachineNorq3 &m = machine(0);
    // The controller never finishes taking the homing sequence: the write stays pending.
    ASSERT_EQ(m_host.control("fault USB1 hold 100"), "ok");
    auto homing = std::async(std::launch::async, [&] { return m.Home(0, 0, 0, 0, 0); });
    ASSERT_TRUE(waitForMessage(model::WM_MACHINE_STATUS, 0));
    EXPECT_EQ(homing.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(m_host.control("unplug USB1"), "ok");
    ASSERT_EQ(homing.wait_for(m_patience), std::future_status::ready);
    EXPECT_FALSE(homing.get());
    ASSERT_TRUE(waitForMessage(model::WM_DEVICE_REMOVED, 0));
    const auto closeStart = std::chrono::steady_clock::now();
    // Close after a removal mid-homing must still return within m_patience, and a fresh object
    // homes the replugged unit normally.
    m.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - closeStart, m_patience);

    replug("USB1");
    auto again = openAgain("USB1", 0);
    ASSERT_TRUE(again->Open());
    EXPECT_TRUE(again->Home(0, 0, 0, 0, 0));
}

} // namespace
