/*
 * A test fixture loads the driver, builds device stacks through a PnP manager and sends requests
 * down them. Tests plug simulated controllers with plug(), open their links with open(), and send
 * device controls or writes that wait for completion. Open files are tracked, so TearDown closes
 * them before it removes the devices, waits for queued work items and unloads the driver. Moves
 * and Bytes build distinct motion records and their encoded bytes for write tests.
 */
#include "driver_fixture.h"

#include "driver/kwdm/work_item.h"
#include "driver/usb/sim_backend.h"
#include "driver/usb/usb_bus.h"
#include "machine/command_set.h"
#include "machine/motion_record.h"

#include <algorithm>

namespace drivertest {

using namespace kwdm;

void DriverFixture::SetUp()
{
    kavelusb::DriverParameters parameters;
    ASSERT_EQ(kavelusb::DriverEntry(&m_driver, parameters), STATUS_SUCCESS);
    // The manager is created only after DriverEntry succeeds, so it drives an initialised driver.
    m_pnp = std::make_unique<PnpManager>(&m_driver);
}

// Teardown runs in order: files are closed before their devices are removed, and the work items
// are waited for before the manager and driver go. The simulated devices in m_units are released
// last.
void DriverFixture::TearDown()
{
    for (FILE_OBJECT *file : m_files)
        m_pnp->closeFile(file);
    m_files.clear();
    for (DEVICE_OBJECT *pdo : m_pnp->devices())
        m_pnp->removeDevice(pdo);
    m_pnp->flush();
    ExWaitForWorkItems();
    m_pnp.reset();
    m_driver.DriverUnload(&m_driver);
    m_units.clear();
}

Unit &DriverFixture::plug(std::uint16_t unit, const std::function<void(DEVICE_OBJECT *pdo)> &belowDriver)
{
    sim::Norq3Settings settings;
    settings.unit = unit;
    Unit plugged;
    plugged.device = std::make_shared<sim::Norq3Device>(settings);
    plugged.pdo = usb::CreatePhysicalDevice(std::make_shared<usb::SimBackend>(plugged.device));
    // This hook runs before addDevice, so anything it attaches sits below the driver's own device.
    if (belowDriver)
        belowDriver(plugged.pdo);
    PnpManager *pnp = m_pnp.get();
    DEVICE_OBJECT *pdo = plugged.pdo;
    // When the simulated device disconnects, the PnP manager sees a surprise removal of this
    // physical device.
    plugged.device->setDisconnectHandler([pnp, pdo] { pnp->surpriseRemove(pdo); });
    EXPECT_EQ(m_pnp->addDevice(plugged.pdo), STATUS_SUCCESS);
    // m_units is a deque, so the returned reference stays valid when later units are plugged.
    m_units.push_back(plugged);
    return m_units.back();
}

FILE_OBJECT *DriverFixture::open(std::uint16_t unit, NTSTATUS *status)
{
    FILE_OBJECT *file = nullptr;
    // The link number is one above the unit: unit 0 opens \DosDevices\KAVELUSB1.
    const NTSTATUS result = m_pnp->openFile(u"\\DosDevices\\KAVELUSB" + Widen(std::to_string(unit + 1)), &file);
    if (status)
        *status = result;
    // Only files that opened are recorded, so TearDown closes just those.
    if (NT_SUCCESS(result))
        m_files.push_back(file);
    return NT_SUCCESS(result) ? file : nullptr;
}

void DriverFixture::close(FILE_OBJECT *file)
{
    // The file is dropped from the list before closing, so TearDown does not close it a second
    // time.
    std::erase(m_files, file);
    m_pnp->closeFile(file);
}

IoResult DriverFixture::control(FILE_OBJECT *file, std::uint32_t command, std::vector<std::uint8_t> input,
                                std::uint32_t outputLength, const HandleTable *handles)
{
    auto request = UserRequest::deviceControl(file, machine::ControlCode(command), input, outputLength, handles);
    return request->submitAndWait();
}

IoResult DriverFixture::write(FILE_OBJECT *file, std::vector<std::uint8_t> data)
{
    return UserRequest::write(file, std::move(data))->submitAndWait();
}

std::shared_ptr<HandleTable> DriverFixture::openEvents(FILE_OBJECT *file, NTSTATUS *status)
{
    auto handles = std::make_shared<HandleTable>();
    // The record names these events by number 1 to 4, one for each entry in the table. The handles
    // are returned whatever the status, which is reported only through `status`.
    for (int i = 0; i < 4; ++i)
        handles->events.push_back(std::make_shared<KEVENT>(NotificationEvent, false));
    machine::OpenRecord record;
    record.inputUpdate = 1;
    record.motorPaused = 2;
    record.deviceRemoved = 3;
    record.errorEvent = 4;
    const auto bytes = machine::ToBytes(record);
    const IoResult result = control(file, machine::CMD_OPEN, {bytes.begin(), bytes.end()}, 0, handles.get());
    if (status)
        *status = result.status;
    return handles;
}

std::vector<machine::MotionRecord> Moves(std::size_t count)
{
    std::vector<machine::MotionRecord> moves;
    for (std::size_t i = 0; i < count; ++i)
        moves.push_back({machine::MOTION_MOVE, std::int32_t(i), std::int32_t(2 * i + 1), 0, 0});
    return moves;
}

std::vector<std::uint8_t> Bytes(const std::vector<machine::MotionRecord> &records)
{
    std::vector<std::uint8_t> bytes;
    for (const machine::MotionRecord &record : records) {
        const auto encoded = machine::EncodeMotionRecord(record);
        bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    }
    return bytes;
}

} // namespace drivertest
