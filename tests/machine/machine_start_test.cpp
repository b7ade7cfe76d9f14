// Starting a loaded machine (the steps after Open, the profile's ports among them) and the Aux
// Port and TCP/IP setup keeping, opening and writing the edited settings.

#include "datasources/aux_port_settings.h"
#include "datasources/tcp_port.h"
#include "machine/port_values.h"
#include "machine/setup.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace machine;
using testing_support::TempFolder;

namespace {

// A machine that records the start steps it is asked for and fails the one named `failing`.
class StepRecordingMachine : public CMachineBase {
public:
    // The device pointer is null and no device is opened; only the overridden start steps below
    // are exercised.
    StepRecordingMachine() : CMachineBase(nullptr, "USB1") {}

    bool Initialize() override { return step("Initialize"); }
    bool SendMotorConfig() override { return step("SendMotorConfig"); }
    bool SendSpeed() override { return step("SendSpeed"); }
    bool OpenAuxPort(datasources::AuxPortSettings *settings) override
    {
        // The settings are copied so the test can check what the caller passed after the call
        // returns.
        aux = *settings;
        return step("OpenAuxPort");
    }
    bool OpenTcp(datasources::TcpPortSettings *settings) override
    {
        tcp = *settings;
        return step("OpenTcp");
    }
    bool ArmTrigger() override { return step("ArmTrigger"); }

    // While this stays empty, no step fails, since no step is named with an empty string.
    std::string failing;
    std::vector<std::string> steps;
    datasources::AuxPortSettings aux;
    datasources::TcpPortSettings tcp;

private:
    // Each step is recorded before its result is decided, so a failing step still shows in
    // `steps`.
    bool step(const std::string &name)
    {
        steps.push_back(name);
        return name != failing;
    }
};

// The order StartMachine must call the steps in; the first test compares recorded prefixes of this
// list.
const std::vector<std::string> kAllSteps{"Initialize", "SendMotorConfig", "SendSpeed",
                                         "OpenAuxPort", "OpenTcp",        "ArmTrigger"};

TEST(MachineStart, StepsRunInOrderUntilTheFirstFailure)
{
    TempFolder folder;
    CSetup setup(folder.filePath("KAVELMARK.INI"));
    // No failure, then each step failing in turn.
    for (std::size_t fail = 0; fail <= kAllSteps.size(); ++fail) {
        StepRecordingMachine machine;
        // `fail == kAllSteps.size()` is the run where nothing fails.
        if (fail < kAllSteps.size())
            machine.failing = kAllSteps[fail];
        const bool started = setup.StartMachine(machine);
        // The failing step is recorded, then nothing after it. For example, fail = 2 (SendSpeed)
        // gives reached = 3: Initialize, SendMotorConfig and SendSpeed. With no failure, all six
        // are recorded.
        const std::size_t reached = fail < kAllSteps.size() ? fail + 1 : kAllSteps.size();
        EXPECT_EQ(started, fail == kAllSteps.size()) << fail;
        // The cast turns `reached` into a signed iterator offset.
        EXPECT_EQ(machine.steps, std::vector<std::string>(kAllSteps.begin(), kAllSteps.begin() + long(reached)))
            << fail;
    }
}

TEST(MachineStart, ThePortsGetTheProfilesSettings)
{
    TempFolder folder;
    CSetup setup(folder.filePath("KAVELMARK.INI"));
    setup.m_aux = {2, 19200, 2, 7, 1, 0, 1};
    setup.m_tcp = {5100, 0, 0, QStringLiteral("plant-host")};
    StepRecordingMachine machine;
    ASSERT_TRUE(setup.StartMachine(machine));
    EXPECT_EQ(machine.aux.port, 2);
    // The machine receives the baud as an index into kAuxBaudRates, not as the rate, so
    // StartMachine converts it.
    EXPECT_EQ(datasources::kAuxBaudRates[std::size_t(machine.aux.baud)], 19200);
    EXPECT_EQ(machine.aux.parity, 2);
    EXPECT_EQ(machine.aux.length, 7);
    EXPECT_EQ(machine.aux.dtr, 1);
    EXPECT_EQ(machine.aux.rts, 0);
    EXPECT_EQ(machine.aux.echo, 1);
    EXPECT_EQ(machine.tcp.hostName, QStringLiteral("plant-host"));
    EXPECT_EQ(machine.tcp.port, 5100);
    EXPECT_EQ(machine.tcp.host, 0);
    EXPECT_EQ(machine.tcp.ascii, 0);
}

TEST(MachineStart, AnUnchangedBaudRateKeepsTheProfilesValue)
{
    // The values as read from the profile, with the baud as the rate 9600.
    const AuxPortValues read{1, 9600, 0, 8, 0, 0, 0};
    datasources::AuxPortSettings settings = AuxPortSettingsOf(read);
    // Settings made from `read` and turned straight back give `read` unchanged.
    EXPECT_EQ(AuxPortValuesOf(settings, read), read);
    settings.baud = 1; // 2400
    // Once the index differs from the one the read rate gives, the baud value is the index itself,
    // here 1. AuxBaudIndex maps that back to index 1.
    EXPECT_EQ(AuxPortValuesOf(settings, read).baud, 1);
    EXPECT_EQ(datasources::AuxBaudIndex(AuxPortValuesOf(settings, read).baud), 1);
}

TEST(MachineStart, AuxPortAndTcpSetupKeepOpenAndWriteTheSettings)
{
    TempFolder folder;
    const QString ini = folder.filePath("KAVELMARK.INI");
    CSetup setup(ini);
    StepRecordingMachine machine;

    datasources::AuxPortSettings aux;
    aux.port = 3;
    aux.baud = 5;
    aux.parity = 1;
    aux.length = 7;
    aux.rts = 1;
    QString message;
    // Opens the port on the machine (one OpenAuxPort step) and writes the profile. On failure,
    // `message` holds the reason.
    ASSERT_TRUE(setup.ApplyAuxPort(aux, machine, &message)) << message.toStdString();
    EXPECT_EQ(machine.steps, std::vector<std::string>{"OpenAuxPort"});
    EXPECT_EQ(machine.aux.port, 3);
    EXPECT_EQ(machine.aux.baud, 5);
    EXPECT_EQ(machine.aux.length, 7);

    datasources::TcpPortSettings tcp;
    tcp.hostName = QStringLiteral("10.0.0.7");
    tcp.port = 7000;
    tcp.host = 1;
    tcp.ascii = 0;
    ASSERT_TRUE(setup.ApplyTcp(tcp, machine, &message)) << message.toStdString();
    EXPECT_EQ(machine.steps, (std::vector<std::string>{"OpenAuxPort", "OpenTcp"}));
    EXPECT_EQ(machine.tcp.hostName, QStringLiteral("10.0.0.7"));

    // A fresh reading of the file finds what was written.
    CSetup reread(ini);
    // A new CSetup only holds the file's values after ReadMachines.
    reread.ReadMachines();
    // The baud index 5 is stored as given, and the fields that were not set come back as 0.
    EXPECT_EQ(reread.m_aux, (AuxPortValues{3, 5, 1, 7, 0, 1, 0}));
    EXPECT_EQ(reread.m_tcp, (TcpPortValues{7000, 1, 0, QStringLiteral("10.0.0.7")}));
}

TEST(MachineStart, AFailedProfileWriteIsReportedAfterThePortWasOpened)
{
    TempFolder folder;
    // The `missing` subfolder is never created, so writing the profile fails.
    CSetup setup(folder.filePath("missing/KAVELMARK.INI"));
    StepRecordingMachine machine;
    datasources::AuxPortSettings aux;
    aux.port = 1;
    QString message;
    EXPECT_FALSE(setup.ApplyAuxPort(aux, machine, &message));
    EXPECT_FALSE(message.isEmpty());
    // The edited port is kept in memory even though the write failed.
    EXPECT_EQ(setup.m_aux.port, 1);
    // The port was opened before the write was tried.
    EXPECT_EQ(machine.steps, std::vector<std::string>{"OpenAuxPort"});
}

} // namespace
