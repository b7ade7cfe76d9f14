/*
 * Tests the text command interface for simulated units. RunTestControl parses one line against a
 * SimUnitHost and answers "ok", "ok" with fields, or "error" with a reason. TestControlServer
 * serves the same commands on a socket in a folder, and SendTestControl is the client for it. A
 * separate tool program drives a running host through that socket. Units supplies two named
 * devices, and helpers such as SubmitPiece and VendorIn act on the same Norq3Device objects the
 * commands change.
 */
#include "sim_host.h"

#include "sim/descriptors.h"
#include "sim/test_control.h"
#include "sim/test_control_client.h"
#include "sim/test_control_server.h"
#include "tests/support/spare_user.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using namespace sim;
using namespace sim_test;

// Units of a device host, plugged in and out by name.
class Units : public SimUnitHost {
public:
    // The host starts with two plugged-in units, USB1 and USB2.
    Units()
    {
        m_units["USB1"] = std::make_unique<Norq3Device>();
        m_units["USB2"] = std::make_unique<Norq3Device>();
    }

    Norq3Device *unit(std::string_view name) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_units.find(std::string(name));
        // This returns null both for unknown names and for units that are unplugged.
        return it == m_units.end() ? nullptr : it->second.get();
    }
    bool unplug(std::string_view name) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_units.find(std::string(name));
        // An unknown name, or a slot that is already empty, cannot be unplugged.
        if (it == m_units.end() || !it->second)
            return false;
        it->second->unplug();
        // The unplugged device is kept alive, not destroyed, so references a test still holds stay
        // valid. Its map slot is left null.
        m_unplugged.push_back(std::move(it->second));
        return true;
    }
    bool replug(std::string_view name) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_units.find(std::string(name));
        // Replug works only on a known name whose slot is empty, and it installs a fresh device.
        if (it == m_units.end() || it->second)
            return false;
        it->second = std::make_unique<Norq3Device>();
        return true;
    }
    std::optional<ReplyCounts> replyCounts(std::string_view name) override
    {
        // Only USB1 reports reply counts. Every other name answers nullopt, which the command
        // turns into an error.
        if (name != "USB1")
            return std::nullopt;
        return ReplyCounts{7, 2, 256};
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::unique_ptr<Norq3Device>> m_units;
    std::vector<std::unique_ptr<Norq3Device>> m_unplugged;
};

TEST(TestControl, CommandsReachTheNamedUnit)
{
    Units units;
    Norq3Device &device = *units.unit("USB2");
    ASSERT_EQ(SetConfiguration(device, kConfigurationValue).status, UsbStatus::Success);
    // Commands change only the named unit, and USB1's inputs stay at zero.
    EXPECT_EQ(RunTestControl(units, "inputs USB2 0x30\n"), "ok");
    EXPECT_EQ(device.controller().inputs(), 0x30u);
    EXPECT_EQ(units.unit("USB1")->controller().inputs(), 0u);
    // The trigger command ORs bits into the inputs: 0x30 | 0x4 gives 0x34.
    EXPECT_EQ(RunTestControl(units, "trigger USB2 0x4"), "ok");
    EXPECT_EQ(device.controller().inputs(), 0x34u);
    EXPECT_EQ(RunTestControl(units, "motor USB2 5"), "ok");
    EXPECT_EQ(machine::MotorState(device.controller().state()), machine::MOTOR_PAUSED);

    // Pacing is stopped so the record is taken in but held. It is then released, and "idle" waits
    // for it to be processed.
    EXPECT_EQ(RunTestControl(units, "pace USB2 stop"), "ok");
    Completions pieces;
    // This record is a marked move with code 0x11, so state must report the stylus down at (7,-3).
    SubmitPiece(device, Record(0x11, 7, -3, 2, 1), pieces);
    EXPECT_EQ(RunTestControl(units, "pace USB2 go"), "ok");
    EXPECT_EQ(RunTestControl(units, "idle USB2"), "ok");
    const std::string state = RunTestControl(units, "state USB2");
    EXPECT_TRUE(state.starts_with("ok ")) << state;
    EXPECT_EQ(AnswerField(state, "inputs"), "0x34");
    EXPECT_EQ(AnswerField(state, "x"), "7");
    EXPECT_EQ(AnswerField(state, "y"), "-3");
    EXPECT_EQ(AnswerField(state, "stylus"), "down");
    EXPECT_EQ(AnswerField(state, "received"), "1");
    EXPECT_EQ(AnswerField(state, "port"), "enabled");
}

TEST(TestControl, StateTellsWhenTheInputsWereSetAndWhenTheFirstRecordCameAfterWhat)
{
    Units units;
    Norq3Device &device = *units.unit("USB1");
    ASSERT_EQ(SetConfiguration(device, kConfigurationValue).status, UsbStatus::Success);
    Completions pieces;
    SubmitPiece(device, Record(2, 1, 1), pieces);
    device.waitIdle();
    EXPECT_EQ(RunTestControl(units, "clear-logs USB1"), "ok");
    // After clear-logs and before any record arrives, first-record answers with an error.
    EXPECT_TRUE(RunTestControl(units, "first-record USB1 1").starts_with("error "));
    std::string state = RunTestControl(units, "state USB1");
    // A zero timestamp or count means nothing has been recorded since the logs were cleared.
    EXPECT_EQ(AnswerField(state, "inputs-set-ns"), "0");
    EXPECT_EQ(AnswerField(state, "first-record-ns"), "0");
    EXPECT_EQ(AnswerField(state, "requests-before-first-record"), "0");
    const auto atTime = [&](const char *field) {
        // The fields are steady_clock nanoseconds since that clock's epoch, so they compare
        // directly with now().
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(std::stoll(AnswerField(state, field))));
    };

    const auto triggered = std::chrono::steady_clock::now();
    EXPECT_EQ(RunTestControl(units, "inputs USB1 0x1"), "ok");

    Bytes answer;
    // These two requests come between setting the inputs and the first record, so the count
    // expected below is 2.
    ASSERT_EQ(VendorIn(device, machine::CMD_GET_STATE, 2, answer).status, UsbStatus::Success);
    ASSERT_EQ(VendorIn(device, machine::CMD_GET_STATE, 2, answer).status, UsbStatus::Success);
    const auto before = std::chrono::steady_clock::now();
    SubmitPiece(device, Record(2, 5, 5), pieces);
    device.waitIdle();
    const auto after = std::chrono::steady_clock::now();
    // Requests after the first record do not count.
    ASSERT_EQ(VendorIn(device, machine::CMD_GET_STATE, 2, answer).status, UsbStatus::Success);
    SubmitPiece(device, Record(2, 6, 6), pieces);
    device.waitIdle();

    EXPECT_EQ(RunTestControl(units, "first-record USB1 0"), "ok");
    state = RunTestControl(units, "state USB1");
    EXPECT_EQ(AnswerField(state, "requests-before-first-record"), "2");
    EXPECT_GE(atTime("inputs-set-ns"), triggered);
    EXPECT_LE(atTime("inputs-set-ns"), before);
    EXPECT_GE(atTime("first-record-ns"), before);
    EXPECT_LE(atTime("first-record-ns"), after);
}

TEST(TestControl, RepliesTellHowTheUnitsClientTakesItsReplies)
{
    Units units;
    const std::string answer = RunTestControl(units, "replies USB1");
    // The fields echo the fixed counts that Units reports for USB1.
    EXPECT_EQ(AnswerField(answer, "made"), "7");
    EXPECT_EQ(AnswerField(answer, "waiting"), "2");
    EXPECT_EQ(AnswerField(answer, "limit"), "256");
    EXPECT_TRUE(RunTestControl(units, "replies USB2").starts_with("error ")) << "no client on USB2";
}

TEST(TestControl, FaultsAreInjected)
{
    Units units;
    Norq3Device &device = *units.unit("USB1");
    ASSERT_EQ(SetConfiguration(device, kConfigurationValue).status, UsbStatus::Success);
    // With "once", only the next vendor request times out, and the one after it succeeds.
    EXPECT_EQ(RunTestControl(units, "fault USB1 vendor timeout once 29"), "ok");
    Bytes answer;
    EXPECT_EQ(VendorIn(device, machine::CMD_GET_STATE, 2, answer).status, UsbStatus::Timeout);
    EXPECT_EQ(VendorIn(device, machine::CMD_GET_STATE, 2, answer).status, UsbStatus::Success);

    // A bulk fault is expected to leave the bulk-out endpoint halted after the piece is sent.
    EXPECT_EQ(RunTestControl(units, "fault USB1 bulk 1 stall"), "ok");
    Completions pieces;
    SubmitPiece(device, Record(2, 1, 1), pieces);
    device.waitIdle();
    EXPECT_TRUE(device.endpointHalted(kBulkOutEndpoint));

    EXPECT_EQ(RunTestControl(units, "fault USB1 port-disabled"), "ok");
    EXPECT_EQ(AnswerField(RunTestControl(units, "state USB1"), "port"), "disabled");
    EXPECT_EQ(RunTestControl(units, "fault USB1 port-reset 1 timeout"), "ok");
    EXPECT_EQ(device.resetPort(), UsbStatus::Timeout);
    // Each of these other fault and setting forms must be accepted.
    for (const char *line : {"fault USB1 interrupt 2 not-responding", "fault USB1 bulk-after 20 stall",
                             "fault USB1 hold 1", "fault USB1 hang 0", "fault USB1 slow 0", "fault USB1 release",
                             "fault USB1 standard stall always", "fault USB1 pause-notify off",
                             "fault USB1 clear", "motion-time USB1 on", "motion-time USB1 off",
                             "pace USB1 3", "clear-logs USB1"})
        EXPECT_EQ(RunTestControl(units, line), "ok") << line;
}

TEST(TestControl, BadCommandsAreRefusedWithAReason)
{
    Units units;
    // Every malformed line must be refused. The cases include an empty line, a missing or unknown
    // unit, a missing value, trailing junk, out-of-range numbers and unknown keywords.
    for (const char *line : {"", "state", "state USB9", "inputs USB1", "inputs USB1 0x1000000",
                             "inputs USB1 12abc", "trigger USB1 1 high", "motor USB1 8",
                             "pace USB1 later", "fault USB1 bulk 1 broken", "fault USB1 vendor stall twice",
                             "fault USB1 vendor stall once 256", "fault USB1", "fault USB1 melt",
                             "motion-time USB1 maybe", "jump USB1", "replug USB1", "fault USB1 slow",
                             "fault USB1 slow 60001", "fault USB1 slow soon", "first-record USB1",
                             "first-record USB1 600001"}) {
        const std::string answer = RunTestControl(units, line);
        EXPECT_TRUE(answer.starts_with("error ")) << line << " -> " << answer;
    }
}

TEST(TestControl, UnplugAndReplugGoThroughTheHost)
{
    Units units;
    EXPECT_EQ(RunTestControl(units, "unplug USB1"), "ok");
    // Once unplugged, the unit is gone from the host, and a second unplug fails.
    EXPECT_EQ(units.unit("USB1"), nullptr);
    EXPECT_TRUE(RunTestControl(units, "state USB1").starts_with("error "));
    EXPECT_TRUE(RunTestControl(units, "unplug USB1").starts_with("error "));
    EXPECT_EQ(RunTestControl(units, "replug USB1"), "ok");
    EXPECT_NE(units.unit("USB1"), nullptr);
    EXPECT_TRUE(RunTestControl(units, "state USB1").starts_with("ok "));
}

class TestControlServerTest : public ::testing::Test {
protected:
    std::filesystem::path socket() const
    {
        // The socket lives inside the temporary folder, so each test gets its own path.
        return std::filesystem::path(m_folder.path().toStdString()) / std::string(kTestControlSocketName);
    }

    testing_support::TempFolder m_folder;
    Units m_units;
};

TEST_F(TestControlServerTest, ServesOnAnOwnerOnlySocket)
{
    {
        TestControlServer server(m_units, socket());
        struct stat info{};
        ASSERT_EQ(::stat(socket().c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        // While the server runs, the socket has owner-only permissions.
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        std::string error;
        EXPECT_EQ(SendTestControl(socket(), "inputs USB1 5", &error), "ok") << error;
        EXPECT_EQ(m_units.unit("USB1")->controller().inputs(), 5u);
        const auto refused = SendTestControl(socket(), "inputs USB1 x", &error);
        ASSERT_TRUE(refused) << error;
        EXPECT_TRUE(refused->starts_with("error "));
        // A line one byte over kTestControlMaxLine gets no answer at all, not an error reply.
        EXPECT_FALSE(SendTestControl(socket(), std::string(kTestControlMaxLine + 1, 'a'), &error));
    }
    // Gone with the server.
    EXPECT_FALSE(std::filesystem::exists(socket()));
    std::string error;
    EXPECT_FALSE(SendTestControl(socket(), "state USB1", &error));
    EXPECT_NE(error.find(kTestControlSocketName), std::string::npos);
}

// Only the host's user (and root) may drive its simulated units. The socket is owner-only; the
// peer's credentials are checked as well, which this test shows by opening the socket to all.
TEST_F(TestControlServerTest, APeerOfAnotherUserIsRefused)
{
    const std::optional<uid_t> other = testing_support::SpareUser();
    if (!other)
        GTEST_SKIP() << "connecting as another user needs root";
    TestControlServer server(m_units, socket());
    // The folder is made traversable and the socket opened to all, so only the credential check
    // can refuse the peer.
    ASSERT_EQ(::chmod(m_folder.path().toLocal8Bit().constData(), 0711), 0);
    ASSERT_EQ(::chmod(socket().c_str(), 0666), 0);
    const testing_support::ChildReport refused = testing_support::RunAsUser(*other, [&](std::string &report) {
        std::string error;
        const std::optional<std::string> answer = SendTestControl(socket(), "inputs USB1 5", &error);
        report = answer.value_or(error);
        // The child counts as succeeding only when it gets no answer. The inputs must also stay at
        // zero.
        return !answer;
    });
    EXPECT_TRUE(refused.succeeded) << refused.text;
    EXPECT_EQ(m_units.unit("USB1")->controller().inputs(), 0u);
}

TEST_F(TestControlServerTest, AStaleSocketIsReplaced)
{
    { TestControlServer first(m_units, socket()); }
    // A plain file is left where the socket goes, and the next server must replace it and answer.
    std::ofstream(socket()).put('x');
    TestControlServer server(m_units, socket());
    std::string error;
    EXPECT_EQ(SendTestControl(socket(), "state USB2", &error).value_or(error).substr(0, 3), "ok ");
}

int RunTool(const std::string &arguments)
{
    // The tool's path comes from the KAVEL_SIM_TOOL macro. Output is discarded, and -1 is returned
    // when the tool does not exit normally.
    const std::string command = std::string(KAVEL_SIM_TOOL) + ' ' + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(TestControlServerTest, TheToolDrivesARunningHost)
{
    TestControlServer server(m_units, socket());
    const std::string dir = "--dir '" + m_folder.path().toStdString() + "'";
    Norq3Device &device = *m_units.unit("USB1");
    ASSERT_EQ(SetConfiguration(device, kConfigurationValue).status, UsbStatus::Success);
    Completions pieces;
    SubmitPiece(device, Record(0x11, 40, 0), pieces);
    device.waitIdle();

    EXPECT_EQ(RunTool(dir + " trigger USB1 0x8"), 0);
    EXPECT_EQ(device.controller().inputs(), 0x8u);
    // The file name contains a space, so the path is quoted on the command line.
    const std::string svg = m_folder.path().toStdString() + "/usb1 plot.svg";
    EXPECT_EQ(RunTool(dir + " plot USB1 '" + svg + "'"), 0);
    std::ifstream drawing(svg);
    const std::string text((std::istreambuf_iterator<char>(drawing)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<polyline"), std::string::npos);

    // The tool exits with 1 when a command is refused or the folder cannot be reached. It exits
    // with 2 when the state command is missing its unit.
    EXPECT_EQ(RunTool(dir + " fault USB1 melt"), 1);
    EXPECT_EQ(RunTool(dir + " state"), 2);
    EXPECT_EQ(RunTool("--dir /nonexistent state USB1"), 1);
}

} // namespace
