#pragma once

// The device host: loads the driver, builds a device stack for each controller (simulated ones
// in this process), serves their sockets, and unloads everything again on stop().
//
// The unit controls (plug, unplug, replug, unit) may be called from any thread but not from a
// driver routine; unplug is a surprise removal through the Plug and Play manager, replug plugs
// a fresh simulated controller with the same settings.

#include "driver/device_extension.h"
#include "driver/host/device_sockets.h"
#include "driver/kwdm/pnp_manager.h"
#include "driver/usb/libusb_context.h"
#include "sim/norq3_device.h"
#include "sim/sim_unit_host.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace devhost {

struct HostOptions {
    std::filesystem::path deviceDirectory;
    std::uint32_t debugLevel = 0;
    std::string logPath;
    gid_t group = gid_t(-1);
};

class DeviceHost final : public sim::SimUnitHost {
public:
    // Loads the driver and prepares the sockets' folder; `error` receives why when either
    // fails (the host is then unusable).
    DeviceHost(const HostOptions &options, std::string *error);
    ~DeviceHost() override;

    DeviceHost(const DeviceHost &) = delete;
    DeviceHost &operator=(const DeviceHost &) = delete;

    bool loaded() const { return m_loaded; }

    // Plugs a simulated controller named "USB<n>" (its unit is n - 1). False for another name
    // or when its stack could not be built.
    bool plugSimulated(std::string_view name);
    bool unplug(std::string_view name) override;
    bool replug(std::string_view name) override;
    // The simulated controller of a plugged unit, or null.
    sim::Norq3Device *unit(std::string_view name) override;
    std::optional<sim::ReplyCounts> replyCounts(std::string_view name) override;

    // Serves the sockets until stop(); then closes every connection and unloads the driver.
    void run();
    void stop();

    // Looks for real controllers through libusb and follows them as they come and go. The
    // returned text says what was found, for the operator.
    std::string startRealControllers();

    // The system is about to sleep: each unit stops taking new transfers once the one in
    // progress has finished (QUERY_STOP) and follows the system to sleep (its system power
    // requests, which power the device down). Then the system wakes: each unit follows it back
    // to the working state and goes on (CANCEL_STOP). Not from a driver routine; each says on
    // standard error how the units answered.
    void prepareForSleep();
    void resumeFromSleep();

    // The unit number of a name "USB<n>" (n from 1), or nothing.
    static std::optional<std::uint16_t> UnitOf(std::string_view name);

private:
    struct SimUnit {
        std::shared_ptr<sim::Norq3Device> device;
        kwdm::DEVICE_OBJECT *pdo = nullptr;
        bool plugged = false;
    };

    bool plug(const std::string &name, SimUnit &unit);

    kwdm::DRIVER_OBJECT m_driver;
    bool m_loaded = false;
    std::unique_ptr<kwdm::PnpManager> m_pnp;
    std::unique_ptr<DeviceSockets> m_sockets;
    std::mutex m_mutex;
    std::map<std::string, SimUnit> m_units;
    std::map<const usb::Backend *, kwdm::DEVICE_OBJECT *> m_realDevices;
    std::unique_ptr<usb::LibusbContext> m_libusb;
};

} // namespace devhost
