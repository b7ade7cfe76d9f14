/*
 * Implements the Backend on a simulated Norq3Device: requests go straight to the device and its
 * statuses are mapped to TransferStatus. Bulk OUT and interrupt IN transfers use the device's
 * transfer ids as handles, while control requests get handles with the top bit set so cancel can
 * tell the two apart. A control request runs inline unless the device has control hangs armed, in
 * which case it is handed to m_control. Clear halt and configuration and interface selection are
 * sent to the device as standard control requests.
 */
#include "driver/usb/sim_backend.h"

#include "sim/descriptors.h"

#include <algorithm>
#include <chrono>

namespace usb {

TransferStatus FromSim(sim::UsbStatus status)
{
    switch (status) {
    case sim::UsbStatus::Success: return TransferStatus::Success;
    case sim::UsbStatus::Stall: return TransferStatus::Stall;
    case sim::UsbStatus::Timeout: return TransferStatus::Timeout;
    case sim::UsbStatus::NotResponding: return TransferStatus::NotResponding;
    case sim::UsbStatus::Cancelled: return TransferStatus::Cancelled;
    case sim::UsbStatus::NoDevice: return TransferStatus::NoDevice;
    case sim::UsbStatus::Overflow: return TransferStatus::Overflow;
    case sim::UsbStatus::Invalid: return TransferStatus::Invalid;
    }
    // Any value outside the listed ones becomes Invalid.
    return TransferStatus::Invalid;
}

namespace {

// Vendor requests reach a device one at a time; the standard ones come at its start.
constexpr std::size_t kMostHangingControls = 8;
constexpr std::chrono::seconds kControlWorkerIdleTime{2};

} // namespace

SimBackend::SimBackend(std::shared_ptr<sim::Norq3Device> device)
    : m_device(std::move(device))
    , m_control(kMostHangingControls, 0, kControlWorkerIdleTime)
{
}

// Control handles count from the top down, apart from the simulated device's transfer ids.
constexpr TransferHandle kControlHandles = TransferHandle(1) << 63;

TransferHandle SimBackend::control(const Setup &setup, std::span<std::uint8_t> data, Completion done)
{
    // The first control handle is the top bit OR 1, that is 2^63 + 1.
    const TransferHandle handle = kControlHandles | ++m_lastControl;
    auto transfer = [this, setup, data, done = std::move(done), handle] {
        const sim::SetupPacket packet{setup.requestType, setup.request, setup.value, setup.index, setup.length};
        // Records the request being run so cancel on its handle can break it; cleared afterward.
        m_runningControl = handle;
        const sim::TransferResult result = m_device->controlTransfer(packet, data);
        m_runningControl = 0;
        done(FromSim(result.status), result.actualLength);
    };
    // Only a request the device is set to hang needs a thread of its own; the others complete
    // at once.
    if (m_device->armedControlHangs() > 0)
        m_control.queue(std::move(transfer));
    else
        transfer();
    return handle;
}

TransferStatus SimBackend::submit(std::uint8_t endpoint, std::span<std::uint8_t> buffer, Completion done,
                                  TransferHandle *handle)
{
    sim::TransferId id = 0;
    sim::UsbStatus status;
    if (endpoint == sim::kBulkOutEndpoint) {
        status = m_device->submitBulkOut(
            buffer, [done](const sim::TransferResult &result) { done(FromSim(result.status), result.actualLength); },
            &id);
    } else if (endpoint == sim::kInterruptInEndpoint) {
        status = m_device->submitInterruptIn(
            buffer.size(),
            [done, buffer](const sim::TransferResult &result) {
                // Copies at most the caller's buffer: a 64-byte result into an 8-byte buffer
                // copies 8 bytes, while actualLength is reported as the device gave it.
                std::copy_n(result.data.begin(), std::min(result.data.size(), buffer.size()), buffer.begin());
                done(FromSim(result.status), result.actualLength);
            },
            &id);
    } else {
        // Other endpoints are refused without touching *handle.
        return TransferStatus::Invalid;
    }
    *handle = id;
    return FromSim(status);
}

void SimBackend::cancel(TransferHandle handle)
{
    // Handles without the top bit are the device's own transfer ids.
    if (!(handle & kControlHandles)) {
        m_device->cancelTransfer(handle);
        return;
    }
    // A control request can be stopped only while it runs, by resetting the port. Queued or
    // finished ones are ignored.
    if (m_runningControl == handle)
        m_device->resetPort();
}

Port SimBackend::portStatus()
{
    const sim::PortStatus port = m_device->portStatus();
    return {port.connected, port.enabled};
}

TransferStatus SimBackend::resetPort()
{
    return FromSim(m_device->resetPort());
}

TransferStatus SimBackend::clearHalt(std::uint8_t endpoint)
{
    // CLEAR_FEATURE to an endpoint with feature selector 0, the USB ENDPOINT_HALT feature, and
    // wIndex set to the endpoint address.
    const sim::SetupPacket clear{sim::kRecipientEndpoint, sim::kRequestClearFeature, 0, endpoint, 0};
    return FromSim(m_device->controlTransfer(clear, {}).status);
}

// The simulated device is its own operating system: it hears the standard requests.
TransferStatus SimBackend::setConfiguration(std::uint8_t value)
{
    const sim::SetupPacket select{sim::kRecipientDevice, sim::kRequestSetConfiguration, value, 0, 0};
    return FromSim(m_device->controlTransfer(select, {}).status);
}

TransferStatus SimBackend::setInterface(std::uint8_t interface, std::uint8_t alternate)
{
    // SET_INTERFACE carries the alternate setting in wValue and the interface number in wIndex.
    const sim::SetupPacket select{sim::kRecipientInterface, sim::kRequestSetInterface, alternate, interface, 0};
    return FromSim(m_device->controlTransfer(select, {}).status);
}

} // namespace usb
