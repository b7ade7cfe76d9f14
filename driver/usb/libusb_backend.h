#pragma once

// The bus backend of a real controller: control, bulk and interrupt transfers as asynchronous
// transfers of a TransferLayer (libusb on a real device). Handles name the transfers in flight
// so that the bus driver can cancel them.

#include "driver/usb/transfer_layer.h"

#include <map>
#include <memory>
#include <mutex>

namespace usb {

class LibusbBackend final : public Backend {
public:
    explicit LibusbBackend(std::shared_ptr<TransferLayer> layer);

    TransferHandle control(const Setup &setup, std::span<std::uint8_t> data, Completion done) override;
    TransferStatus submit(std::uint8_t endpoint, std::span<std::uint8_t> buffer, Completion done,
                          TransferHandle *handle) override;
    void cancel(TransferHandle handle) override;
    Port portStatus() override;
    TransferStatus resetPort() override;
    TransferStatus clearHalt(std::uint8_t endpoint) override;
    TransferStatus setConfiguration(std::uint8_t value) override;
    TransferStatus setInterface(std::uint8_t interface, std::uint8_t alternate) override;

    // Endpoint types the backend assumes: 0x81 interrupt IN, others bulk.
    static TransferType TypeOf(std::uint8_t endpoint);

private:
    struct InFlight;

    TransferStatus start(std::unique_ptr<InFlight> transfer, TransferHandle *handle);

    std::shared_ptr<TransferLayer> m_layer;
    std::mutex m_mutex;
    TransferHandle m_lastHandle = 0;
    std::map<TransferHandle, InFlight *> m_inFlight;
};

} // namespace usb
