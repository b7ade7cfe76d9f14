/*
 * Hosts the driver in this process and feeds it devices. The constructor runs the driver's entry,
 * then a PnP manager and the unit sockets, and only then counts as loaded; the destructor takes
 * them down in reverse. Real controllers arrive and leave through libusb callbacks, and simulated
 * units through plug, unplug and replug by name, with their records kept under m_mutex. Sleep and
 * wake walk every device with PnP and power requests.
 */
#include "driver/host/device_host.h"

#include "driver/kwdm/work_item.h"
#include "driver/usb/sim_backend.h"
#include "sim/descriptors.h"
#include "driver/usb/usb_bus.h"

#include <charconv>
#include <cstdio>

namespace devhost {

// Accepts only "USB" followed by a decimal 1 to 65536 with nothing after it, and returns the
// zero-based unit: "USB1" gives 0 and "USB65536" gives 65535, while "USB0", "USB" and "USB7x" give
// nothing.
std::optional<std::uint16_t> DeviceHost::UnitOf(std::string_view name)
{
    if (name.size() < 4 || name.substr(0, 3) != "USB")
        return std::nullopt;
    unsigned number = 0;
    const auto [end, error] = std::from_chars(name.data() + 3, name.data() + name.size(), number);
    if (error != std::errc() || end != name.data() + name.size() || number < 1 || number > 65536)
        return std::nullopt;
    return std::uint16_t(number - 1);
}

DeviceHost::DeviceHost(const HostOptions &options, std::string *error)
{
    kavelusb::DriverParameters parameters;
    parameters.DebugLevel = options.debugLevel;
    parameters.LogPath = options.logPath;
    parameters.DebuggerOutput = options.trace;
    kwdm::ExInitializeWorkerThreads();
    // Worker threads are set up before the driver's entry can queue work. On failure nothing else
    // exists and m_loaded stays false, so the destructor does nothing.
    const kwdm::NTSTATUS status = kavelusb::DriverEntry(&m_driver, parameters);
    if (!kwdm::NT_SUCCESS(status)) {
        *error = "the driver did not load (status " + std::to_string(std::uint32_t(status)) + ")";
        return;
    }
    m_pnp = std::make_unique<kwdm::PnpManager>(&m_driver);
    m_sockets = std::make_unique<DeviceSockets>(options.deviceDirectory, *m_pnp, options.group, error);
    // Failure is read from a filled `error`, so the string has to come in empty. The partial
    // set-up is undone in reverse: sockets, then the PnP manager, then the driver's unload.
    if (!error->empty()) {
        m_sockets.reset();
        m_pnp.reset();
        m_driver.DriverUnload(&m_driver);
        return;
    }
    kwdm::IoSetNamespaceObserver(m_sockets.get());
    m_loaded = true;
}

DeviceHost::~DeviceHost()
{
    if (!m_loaded)
        return;
    // No controller arrives or leaves while the stacks are taken down: the reports stop before
    // anything they reach goes. libusb itself goes last, as the removals still complete
    // transfers through it.
    std::unique_ptr<usb::LibusbContext> libusb;
    {
        std::lock_guard lock(m_mutex);
        libusb = std::move(m_libusb);
    }
    if (libusb)
        libusb->stopReports();
    // Every device object is removed while the manager and sockets still exist. The flush and the
    // wait for work items let that removal finish before the observer, which is the sockets
    // object, is cleared and the sockets go.
    for (kwdm::DEVICE_OBJECT *pdo : m_pnp->devices())
        m_pnp->removeDevice(pdo);
    m_pnp->flush();
    kwdm::ExWaitForWorkItems();
    kwdm::IoSetNamespaceObserver(nullptr);
    m_sockets.reset();
    m_pnp.reset();
    libusb.reset();
    m_driver.DriverUnload(&m_driver);
}

std::string DeviceHost::startRealControllers()
{
    std::string error;
    // The record is keyed by the backend's address, so `left` finds the device object of the same
    // controller. It is stored before addDevice, so a departure during the start still finds it; a
    // controller whose device object could not be made is never recorded, and its departure is
    // ignored.
    auto arrived = [this](std::shared_ptr<usb::Backend> backend) {
        const usb::Backend *key = backend.get();
        kwdm::DEVICE_OBJECT *pdo = usb::CreatePhysicalDevice(std::move(backend));
        if (!pdo)
            return;
        {
            std::lock_guard lock(m_mutex);
            m_realDevices[key] = pdo;
        }
        const kwdm::NTSTATUS status = m_pnp->addDevice(pdo);
        std::fprintf(stderr, "kavelusbd: controller plugged in: %s\n",
                     kwdm::NT_SUCCESS(status) ? "started" : "did not start");
    };
    auto left = [this](const std::shared_ptr<usb::Backend> &backend) {
        kwdm::DEVICE_OBJECT *pdo = nullptr;
        {
            std::lock_guard lock(m_mutex);
            const auto found = m_realDevices.find(backend.get());
            if (found == m_realDevices.end())
                return;
            pdo = found->second;
            m_realDevices.erase(found);
        }
        std::fprintf(stderr, "kavelusbd: controller unplugged\n");
        m_pnp->surpriseRemove(pdo);
    };
    auto context = std::make_unique<usb::LibusbContext>(sim::kVendorId, sim::kProductId, arrived, left, &error);
    // Read before the context moves into m_libusb, after which `context` is empty.
    const bool active = context->active();
    const bool hotplug = context->hotplug();
    const int found = context->attached();
    {
        std::lock_guard lock(m_mutex);
        m_libusb = std::move(context);
    }
    // Always returns a line to report, failure or not. For example, an active context with hotplug
    // and 2 found gives "2 controller(s) found (USB vendor …, product …)"; with 0 found it adds
    // that it is waiting for one to be plugged in, and without hotplug it asks for a restart.
    char ids[64];
    std::snprintf(ids, sizeof ids, "USB vendor %04X, product %04X", unsigned(sim::kVendorId), unsigned(sim::kProductId));
    if (!active)
        return error + "; no controller can be reached";
    const std::string seen = found > 0 ? std::to_string(found) + " controller(s) found (" + ids + ")"
                                       : std::string("no controller found (") + ids + ")";
    if (hotplug)
        return found > 0 ? seen : seen + "; waiting for one to be plugged in";
    return seen + "; " + (error.empty() ? std::string("this system reports no plugging in") : error)
        + ", restart to look again";
}

namespace {

kwdm::POWER_STATE SystemState(kwdm::SYSTEM_POWER_STATE state)
{
    kwdm::POWER_STATE power;
    power.SystemState = state;
    return power;
}

} // namespace

void DeviceHost::prepareForSleep()
{
    // Each unit goes through query stop, query power and set power to the sleeping state, each
    // step only when the one before succeeded. A unit whose stop query fails gets no power request
    // and counts as failed.
    const kwdm::POWER_STATE sleeping = SystemState(kwdm::PowerSystemSleeping3);
    int ready = 0;
    int failed = 0;
    for (kwdm::DEVICE_OBJECT *pdo : m_pnp->devices()) {
        kwdm::NTSTATUS status = m_pnp->sendPnp(pdo, kwdm::IRP_MN_QUERY_STOP_DEVICE);
        if (kwdm::NT_SUCCESS(status))
            status = m_pnp->sendPower(pdo, kwdm::IRP_MN_QUERY_POWER, kwdm::SystemPowerState, sleeping);
        if (kwdm::NT_SUCCESS(status))
            status = m_pnp->sendPower(pdo, kwdm::IRP_MN_SET_POWER, kwdm::SystemPowerState, sleeping);
        ++(kwdm::NT_SUCCESS(status) ? ready : failed);
    }
    std::fprintf(stderr, "kavelusbd: the system goes to sleep: %d unit(s) held and powered down, %d not\n", ready,
                 failed);
}

void DeviceHost::resumeFromSleep()
{
    const kwdm::POWER_STATE working = SystemState(kwdm::PowerSystemWorking);
    int going = 0;
    int failed = 0;
    for (kwdm::DEVICE_OBJECT *pdo : m_pnp->devices()) {
        const kwdm::NTSTATUS powered = m_pnp->sendPower(pdo, kwdm::IRP_MN_SET_POWER, kwdm::SystemPowerState, working);
        // The queue goes on whether or not the power request came through.
        const kwdm::NTSTATUS restarted = m_pnp->sendPnp(pdo, kwdm::IRP_MN_CANCEL_STOP_DEVICE);
        ++(kwdm::NT_SUCCESS(powered) && kwdm::NT_SUCCESS(restarted) ? going : failed);
    }
    std::fprintf(stderr, "kavelusbd: the system is awake: %d unit(s) powered up and going on, %d not\n", going,
                 failed);
}

// Runs with m_mutex held by its callers. The disconnect handler carries the manager and this
// device object, so a disconnect of the simulated device surprise-removes this stack. When the
// start fails, the unit is marked unplugged again but keeps its device and device object.
bool DeviceHost::plug(const std::string &name, SimUnit &unit)
{
    auto backend = std::make_shared<usb::SimBackend>(unit.device);
    kwdm::DEVICE_OBJECT *pdo = usb::CreatePhysicalDevice(backend);
    if (!pdo)
        return false;
    unit.pdo = pdo;
    unit.plugged = true;
    kwdm::PnpManager *pnp = m_pnp.get();
    unit.device->setDisconnectHandler([pnp, pdo] { pnp->surpriseRemove(pdo); });
    const kwdm::NTSTATUS status = m_pnp->addDevice(pdo);
    if (!kwdm::NT_SUCCESS(status)) {
        std::fprintf(stderr, "kavelusbd: %s did not start (status %X)\n", name.c_str(), unsigned(status));
        unit.plugged = false;
        return false;
    }
    return true;
}

bool DeviceHost::plugSimulated(std::string_view name)
{
    const auto number = UnitOf(name);
    if (!number || !m_loaded)
        return false;
    std::lock_guard lock(m_mutex);
    // The entry is made on first use and stays, plugged or not. A plugged name is refused; an
    // unplugged one gets a new device, numbered from its name.
    SimUnit &unit = m_units[std::string(name)];
    if (unit.plugged)
        return false;
    sim::Norq3Settings settings;
    settings.unit = *number;
    unit.device = std::make_shared<sim::Norq3Device>(settings);
    return plug(std::string(name), unit);
}

bool DeviceHost::unplug(std::string_view name)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_units.find(std::string(name));
    if (found == m_units.end() || !found->second.plugged)
        return false;
    // The entry stays, so replug can rebuild the device from its settings.
    found->second.plugged = false;
    found->second.device->unplug();
    return true;
}

bool DeviceHost::replug(std::string_view name)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_units.find(std::string(name));
    if (found == m_units.end() || found->second.plugged)
        return false;
    // The removal of the old stack finishes before the new one claims the name.
    m_pnp->flush();
    SimUnit &unit = found->second;
    // The new device takes the old one's controller settings, so it keeps the same unit number.
    unit.device = std::make_shared<sim::Norq3Device>(unit.device->controller().settings());
    return plug(found->first, unit);
}

sim::Norq3Device *DeviceHost::unit(std::string_view name)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_units.find(std::string(name));
    return found == m_units.end() || !found->second.plugged ? nullptr : found->second.device.get();
}

std::optional<sim::ReplyCounts> DeviceHost::replyCounts(std::string_view name)
{
    // The socket's name is the channel's device prefix followed by the unit name.
    const auto counts = m_sockets->replyCounts(std::string(machine::channel::kDeviceNamePrefix) + std::string(name));
    if (!counts)
        return std::nullopt;
    return sim::ReplyCounts{counts->made, counts->waiting, counts->limit};
}

void DeviceHost::run()
{
    m_sockets->run();
}

void DeviceHost::stop()
{
    m_sockets->stop();
}

} // namespace devhost
