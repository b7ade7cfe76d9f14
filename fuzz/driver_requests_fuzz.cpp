// Outside input reaching the driver: device-control frames as a client sends them (decoded as
// the device host's front end decodes them) and interrupt packets as a controller sends them.
// The driver must answer every frame and survive every packet; a broken kernel-services rule
// aborts. The pause commands are left out: they only wait.
#include "driver/device_extension.h"
#include "driver/kwdm/io_request.h"
#include "driver/kwdm/pnp_manager.h"
#include "driver/kwdm/work_item.h"
#include "driver/usb/sim_backend.h"
#include "driver/usb/usb_bus.h"
#include "machine/command_set.h"
#include "machine/device_channel_frames.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace {

using namespace kwdm;

// Built once per process. Its constructor enters the driver, adds a simulated device through the
// plug-and-play manager, opens the device file and sends CMD_OPEN, so every input later finds an
// opened file.
struct Driver {
    Driver()
    {
        kavelusb::DriverEntry(&driver, {});
        pnp = std::make_unique<PnpManager>(&driver);
        device = std::make_shared<sim::Norq3Device>();
        pnp->addDevice(usb::CreatePhysicalDevice(std::make_shared<usb::SimBackend>(device)));
        // No input can reach the driver without the file, so a failed open ends the run.
        if (!NT_SUCCESS(pnp->openFile(u"\\DosDevices\\KAVELUSB1", &file)))
            std::abort();
        // The open record refers to these four events by the numbers 1 to 4.
        for (int i = 0; i < 4; ++i)
            handles.events.push_back(std::make_shared<KEVENT>(NotificationEvent, false));
        machine::OpenRecord record;
        record.inputUpdate = 1;
        record.motorPaused = 2;
        record.deviceRemoved = 3;
        record.errorEvent = 4;
        const auto bytes = machine::ToBytes(record);
        // Submitted and waited for with an output length of 0, so the open finishes before the
        // first input arrives.
        UserRequest::deviceControl(file, machine::ControlCode(machine::CMD_OPEN), bytes, 0, &handles)->submitAndWait();
    }

    DRIVER_OBJECT driver;
    std::unique_ptr<PnpManager> pnp;
    std::shared_ptr<sim::Norq3Device> device;
    FILE_OBJECT *file = nullptr;
    HandleTable handles;
};

Driver &TheDriver()
{
    // Made on first use and never deleted, so the device and the open file carry over from input
    // to input.
    static Driver *driver = new Driver;
    return *driver;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    Driver &driver = TheDriver();
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    // An odd first byte sends the rest of the input as an interrupt packet, cut to at most 64
    // bytes; an even one treats it as a request frame.
    if (data[0] & 1) {
        driver.device->queueInterruptPacket({rest.begin(), rest.begin() + std::ptrdiff_t(std::min<std::size_t>(rest.size(), 64))});
        // Waiting for the device and then for queued work items lets the packet's handling finish
        // before the next input starts.
        driver.device->waitIdle();
        ExWaitForWorkItems();
        return 0;
    }
    // Only frames that decode without error and are device-control frames go to the driver.
    const auto decoded = machine::channel::DecodeRequest(rest);
    if (decoded.error != machine::channel::FrameError::None
        || decoded.frame.kind != machine::channel::FrameKind::DeviceControl)
        return 0;
    const std::uint32_t command = machine::CommandNumber(decoded.frame.code);
    if (command == machine::CMD_PAUSE || command == machine::CMD_PAUSE_NO_NOTIFY)
        return 0;
    auto request = UserRequest::deviceControl(driver.file, decoded.frame.code, decoded.frame.input,
                                              decoded.frame.outputLength, &driver.handles);
    const IoResult result = request->submitAndWait();
    // The driver must never return more output than the frame asked for.
    if (result.output.size() > decoded.frame.outputLength)
        std::abort();
    return 0;
}
