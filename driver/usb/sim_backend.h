#pragma once

// The bus backend of a simulated Norq3 controller in this process. The device outlives the
// backend's use of it: whoever unplugs it keeps it until the bus driver has let the backend go.

#include "driver/usb/usb_backend.h"
#include "sim/norq3_device.h"

#include <memory>

namespace usb {

class SimBackend final : public Backend {
public:
    explicit SimBackend(std::shared_ptr<sim::Norq3Device> device);

    void control(const Setup &setup, std::span<std::uint8_t> data, Completion done) override;
    TransferStatus submit(std::uint8_t endpoint, std::span<std::uint8_t> buffer, Completion done,
                          TransferHandle *handle) override;
    void cancel(TransferHandle handle) override;
    Port portStatus() override;
    TransferStatus resetPort() override;
    TransferStatus clearHalt(std::uint8_t endpoint) override;

private:
    std::shared_ptr<sim::Norq3Device> m_device;
};

TransferStatus FromSim(sim::UsbStatus status);

} // namespace usb
