// The Machines dialog's lists from the configuration and a real device host.

#include "machine/machine_list.h"
#include "machine/setup.h"
#include "tests/e2e/device_host_process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

using namespace machine;

namespace {

TEST(MachineListE2e, ConfiguredMachinesAreSelectedAndOtherControllersAvailable)
{
    testing_support::TempFolder folder;
    const std::filesystem::path devices = folder.filePath("kavelusb").toStdString();
    std::filesystem::create_directory(devices);
    e2e::DeviceHostProcess host(devices, {QStringLiteral("USB1"), QStringLiteral("USB2"), QStringLiteral("USB3")});
    ASSERT_TRUE(host.started()) << host.output().toStdString();

    // A name that is no controller makes a machine without a section, which is not listed.
    folder.write("KAVELMARK.INI", "[Machines]\r\nDefault=USB3,Other,USB1\r\n");
    CSetup setup(folder.filePath("KAVELMARK.INI"));
    ASSERT_TRUE(setup.ReadMachines());

    MachineChoice choice = FillMachineList(setup, devices);
    EXPECT_EQ(choice.Selected(), (QStringList{"USB1", "USB3"}));
    EXPECT_EQ(choice.Available(), QStringList{"USB2"});
    EXPECT_TRUE(choice.Select(0));
    EXPECT_EQ(choice.ListText(), "USB1,USB2,USB3");
}

} // namespace
