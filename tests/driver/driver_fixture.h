#pragma once

// A loaded driver with simulated controllers plugged in, in this process: the device stacks
// are built by the Plug and Play manager exactly as in the device host, and requests go down
// them as the socket front end sends them.

#include "driver/device_extension.h"
#include "driver/kwdm/io_request.h"
#include "driver/kwdm/pnp_manager.h"
#include "machine/motion_record.h"
#include "sim/norq3_device.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace drivertest {

struct Unit {
    std::shared_ptr<sim::Norq3Device> device;
    kwdm::DEVICE_OBJECT *pdo = nullptr;
};

class DriverFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Plugs a simulated controller with that unit number; its link is \DosDevices\KAVELUSB<unit+1>.
    // `belowDriver`, when given, attaches devices to the physical device before the driver does.
    Unit &plug(std::uint16_t unit, const std::function<void(kwdm::DEVICE_OBJECT *pdo)> &belowDriver = {});
    kwdm::FILE_OBJECT *open(std::uint16_t unit, kwdm::NTSTATUS *status = nullptr);
    void close(kwdm::FILE_OBJECT *file);
    kwdm::IoResult control(kwdm::FILE_OBJECT *file, std::uint32_t command, std::vector<std::uint8_t> input,
                           std::uint32_t outputLength, const kwdm::HandleTable *handles = nullptr);
    kwdm::IoResult write(kwdm::FILE_OBJECT *file, std::vector<std::uint8_t> data);
    // CMD_OPEN with four fresh events; returns them.
    std::shared_ptr<kwdm::HandleTable> openEvents(kwdm::FILE_OBJECT *file, kwdm::NTSTATUS *status = nullptr);

    kwdm::DRIVER_OBJECT m_driver;
    std::unique_ptr<kwdm::PnpManager> m_pnp;
    std::deque<Unit> m_units;
    std::vector<kwdm::FILE_OBJECT *> m_files;
};

// `count` distinct travel moves, and their bytes.
std::vector<machine::MotionRecord> Moves(std::size_t count);
std::vector<std::uint8_t> Bytes(const std::vector<machine::MotionRecord> &records);

} // namespace drivertest
