#pragma once

// The bus backend of a simulated Norq3 controller in this process. The device outlives the
// backend's use of it: whoever unplugs it keeps it until the bus driver has let the backend go.
// A control transfer that the device is set to hang runs on the backend's own worker, since it
// blocks the simulated device's call; cancelling it resets the port, which ends it. The others
// complete inside control().

#include "driver/usb/usb_backend.h"
#include "driver/kwdm/worker_pool.h"
#include "sim/norq3_device.h"

#include <atomic>
#include <memory>

namespace usb {

class SimBackend final : public Backend {
public:
    explicit SimBackend(std::shared_ptr<sim::Norq3Device> device);

    TransferHandle control(const Setup &setup, std::span<std::uint8_t> data, Completion done) override;
    TransferStatus submit(std::uint8_t endpoint, std::span<std::uint8_t> buffer, Completion done,
                          TransferHandle *handle) override;
    void cancel(TransferHandle handle) override;
    Port portStatus() override;
    TransferStatus resetPort() override;
    TransferStatus clearHalt(std::uint8_t endpoint) override;
    TransferStatus setConfiguration(std::uint8_t value) override;
    TransferStatus setInterface(std::uint8_t interface, std::uint8_t alternate) override;

private:
    std::shared_ptr<sim::Norq3Device> m_device;
    std::atomic<TransferHandle> m_lastControl{0};
    std::atomic<TransferHandle> m_runningControl{0};
    // Last: its workers finish before the members they use go.
    kwdm::WorkerPool m_control;
};

TransferStatus FromSim(sim::UsbStatus status);

} // namespace usb
