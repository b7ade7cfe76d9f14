/*
 * Implements the Backend on a TransferLayer. Each request becomes an InFlight record owning a
 * LayerTransfer; start numbers it with a handle counted up from 1, registers it in m_inFlight
 * under m_mutex, and submits it. The completion wrapper that start installs removes the handle and
 * frees the record before handing the result to the caller, so cancel only finds transfers still
 * running. Control requests put the setup packet and data stage in one buffer and copy IN data
 * back into the caller's span. Port, halt, configuration and interface requests go straight to the
 * layer.
 */
#include "driver/usb/libusb_backend.h"

#include <algorithm>
#include <vector>

namespace usb {

namespace {
// Size of the USB setup packet that starts every control buffer.
constexpr std::size_t kSetupSize = 8;
constexpr std::uint8_t kInterruptInEndpoint = 0x81;
}

struct LibusbBackend::InFlight {
    LayerTransfer transfer;
    std::vector<std::uint8_t> controlBuffer; // setup packet and data stage
};

LibusbBackend::LibusbBackend(std::shared_ptr<TransferLayer> layer)
    : m_layer(std::move(layer))
{
}

TransferType LibusbBackend::TypeOf(std::uint8_t endpoint)
{
    return endpoint == kInterruptInEndpoint ? TransferType::Interrupt : TransferType::Bulk;
}

// On a failed submit, the handle is dropped and the record is freed as flight goes out of scope;
// the caller's completion is not called here and *handle is left unchanged. On success, ownership
// passes to the completion wrapper.
TransferStatus LibusbBackend::start(std::unique_ptr<InFlight> flight, TransferHandle *handle)
{
    InFlight *raw = flight.get();
    TransferHandle id;
    {
        std::lock_guard lock(m_mutex);
        id = ++m_lastHandle;
        m_inFlight[id] = raw;
    }
    // The completion forgets the transfer and frees it after passing its result on.
    auto done = std::move(raw->transfer.done);
    raw->transfer.done = [this, id, done = std::move(done), raw](TransferStatus status, std::size_t actual) {
        {
            std::lock_guard lock(m_mutex);
            m_inFlight.erase(id);
        }
        // Freed only after done returns, so a control completion can still read controlBuffer.
        std::unique_ptr<InFlight> owned(raw);
        done(status, actual);
    };
    const TransferStatus status = m_layer->submit(&raw->transfer);
    if (status != TransferStatus::Success) {
        std::lock_guard lock(m_mutex);
        m_inFlight.erase(id);
        return status;
    }
    flight.release();
    *handle = id;
    return status;
}

TransferHandle LibusbBackend::control(const Setup &setup, std::span<std::uint8_t> data, Completion done)
{
    auto flight = std::make_unique<InFlight>();
    // The buffer is the setup packet plus wLength bytes; for example, length 18 gives 26 bytes,
    // zeroed.
    flight->controlBuffer.assign(kSetupSize + setup.length, 0);
    std::uint8_t *packet = flight->controlBuffer.data();
    packet[0] = setup.requestType;
    packet[1] = setup.request;
    // Multi-byte fields are little-endian: value 0x0100 gives packet[2] = 0x00 and packet[3] =
    // 0x01.
    packet[2] = std::uint8_t(setup.value);
    packet[3] = std::uint8_t(setup.value >> 8);
    packet[4] = std::uint8_t(setup.index);
    packet[5] = std::uint8_t(setup.index >> 8);
    packet[6] = std::uint8_t(setup.length);
    packet[7] = std::uint8_t(setup.length >> 8);
    // Bit 7 of bmRequestType set means device-to-host: data is copied out after completion instead
    // of into the packet now.
    const bool in = setup.requestType & 0x80;
    const std::size_t length = std::min<std::size_t>(setup.length, data.size());
    if (!in)
        std::copy_n(data.begin(), length, packet + kSetupSize);
    flight->transfer.type = TransferType::Control;
    flight->transfer.buffer = flight->controlBuffer;
    InFlight *raw = flight.get();
    flight->transfer.done = [raw, in, data, length, done](TransferStatus status, std::size_t actual) {
        // Clamped so the copy never passes the caller's span or the requested length.
        actual = std::min(actual, length);
        if (in)
            std::copy_n(raw->controlBuffer.begin() + kSetupSize, actual, data.begin());
        done(status, actual);
    };
    TransferHandle handle = 0;
    const TransferStatus status = start(std::move(flight), &handle);
    // A failed start reports the failure through done at once with 0 bytes and returns handle 0.
    if (status != TransferStatus::Success)
        done(status, 0);
    return handle;
}

TransferStatus LibusbBackend::submit(std::uint8_t endpoint, std::span<std::uint8_t> buffer, Completion done,
                                     TransferHandle *handle)
{
    auto flight = std::make_unique<InFlight>();
    flight->transfer.type = TypeOf(endpoint);
    flight->transfer.endpoint = endpoint;
    flight->transfer.buffer = buffer;
    flight->transfer.done = std::move(done);
    return start(std::move(flight), handle);
}

// Handles that have completed or never existed are not in the map and are ignored.
void LibusbBackend::cancel(TransferHandle handle)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_inFlight.find(handle);
    if (found != m_inFlight.end())
        m_layer->cancel(&found->second->transfer);
}

Port LibusbBackend::portStatus()
{
    const bool connected = m_layer->connected();
    // Connected and enabled are both taken from the layer's single flag.
    return {connected, connected};
}

TransferStatus LibusbBackend::resetPort()
{
    return m_layer->resetDevice();
}

TransferStatus LibusbBackend::clearHalt(std::uint8_t endpoint)
{
    return m_layer->clearHalt(endpoint);
}

TransferStatus LibusbBackend::setConfiguration(std::uint8_t value)
{
    return m_layer->setConfiguration(value);
}

TransferStatus LibusbBackend::setInterface(std::uint8_t interface, std::uint8_t alternate)
{
    return m_layer->setAlternateSetting(interface, alternate);
}

} // namespace usb
