// The Diagnostic dialog against a real device host serving a simulated controller: the
// machine's I/O updates reach the dialog as the frame forwards them.

#include "machine/machine_norq3.h"
#include "machine/ui/diag_dialog.h"
#include "model/program_messages.h"
#include "platform/ui_bridge.h"
#include "tests/e2e/device_host_process.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>


using namespace machine;

namespace {

// The frame's part: hands the current machine's I/O updates to the open dialog.
class ForwardingWindow : public model::ProgramWindow {
public:
    std::int64_t OnProgramMessage(const model::ProgramMessage &message) override
    {
        if (message.id == model::WM_IO_UPDATE && dialog)
            dialog->OnIoUpdate(message.outputs, message.inputs);
        return 0;
    }
    CDiag *dialog = nullptr;
};

class DiagE2eTest : public ::testing::Test {
protected:
    DiagE2eTest()
        : m_deviceFolder(m_folder.filePath("kavelusb").toStdString()),
          m_host((std::filesystem::create_directory(m_deviceFolder), m_deviceFolder), {QStringLiteral("USB1")})
    {
        m_machine.SetDeviceDirectory(m_deviceFolder);
        m_machine.m_io[IO_TRIGGER] = 0x104; // input byte 0, bit 2
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_host.started()) << m_host.output().toStdString();
        if (!m_host.hasTestControls())
            GTEST_SKIP() << "the device host offers no test controls";
        ASSERT_TRUE(m_machine.Open());
        ASSERT_TRUE(m_machine.ArmTrigger());
    }

    long long simulated(const std::string &field) { return m_host.stateValue("USB1", field); }

    testing_support::TempFolder m_folder;
    std::filesystem::path m_deviceFolder;
    e2e::DeviceHostProcess m_host;
    testing_support::RecordingDialogs m_dialogs{platform::IDIGNORE};
    platform::UiBridge m_bridge;
    ForwardingWindow m_window;
    model::ProgramMessages m_messages{m_bridge, m_window};
    CMachineNorq3 m_machine{&m_messages, QStringLiteral("USB1"), 0};
};

TEST_F(DiagE2eTest, SwitchesOutputsShowsInputChangesAndRestoresTheHotInputs)
{
    const long long armedFirst = simulated("hot-first");
    const long long armedSecond = simulated("hot-second");
    EXPECT_EQ(armedSecond, 0x4);

    m_host.control("inputs USB1 0x000001");
    auto dialog = std::make_unique<CDiag>(m_machine);
    m_window.dialog = dialog.get();
    EXPECT_TRUE(dialog->InputIndicator(0)->isChecked());
    EXPECT_EQ(simulated("hot-first"), 0xFFFFFF);
    EXPECT_EQ(simulated("hot-second"), 0xFFFFFF);

    // Output 5 ("Z dir") is switched in the controller.
    QTest::mouseClick(dialog->OutputIndicator(5), Qt::LeftButton);
    EXPECT_EQ(simulated("outputs") & 0x20, 0x20);
    QTest::mouseClick(dialog->OutputIndicator(5), Qt::LeftButton);
    EXPECT_EQ(simulated("outputs") & 0x20, 0);

    // An input change reaches the dialog through the controller's I/O update.
    ASSERT_EQ(m_host.control("inputs USB1 0x010000"), "ok");
    QTRY_VERIFY_WITH_TIMEOUT(dialog->InputIndicator(16)->isChecked(), 10000);
    EXPECT_FALSE(dialog->InputIndicator(0)->isChecked());

    // Refresh reads what the controller holds.
    ASSERT_EQ(m_host.control("inputs USB1 0x000080"), "ok");
    QTest::mouseClick(dialog->RefreshButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog->InputIndicator(7)->isChecked());
    EXPECT_FALSE(dialog->InputIndicator(16)->isChecked());

    dialog->reject();
    m_window.dialog = nullptr;
    dialog.reset();
    EXPECT_EQ(simulated("hot-first"), armedFirst);
    EXPECT_EQ(simulated("hot-second"), armedSecond);
}

} // namespace
