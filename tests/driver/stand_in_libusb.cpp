/*
 * A fake libusb over one process-wide bus: test controls queue hotplug events and transfers
 * complete themselves, all under one mutex. The event-pumping call then hands completions and
 * events to their callbacks on the caller's thread, dropping the mutex around each callback. That
 * lets a callback call back in without deadlocking. Each device keeps a counted reference, so
 * tests can check that everything taken was given back. The `delivering` count and the `changed`
 * condition variable let test threads wait on what the event thread has done; Reset() must run
 * before a context touches the bus.
 */
#include "stand_in_libusb.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

struct libusb_context {
};

struct libusb_device {
    int id = 0;
    // Starts at 1 for the bus's own reference; ExtraReferences subtracts it, so a device nobody
    // else holds reads 0.
    std::atomic<int> references{1};
};

struct libusb_device_handle {
    libusb_device *device = nullptr;
};

namespace standin {

namespace {

// Upper bound for WaitEventsDelivered, long enough that only a stuck event thread hits it.
constexpr auto kPatience = std::chrono::seconds(30);

struct Event {
    int id;
    libusb_hotplug_event kind;
};

struct Bus {
    std::mutex mutex;
    std::condition_variable changed;
    int registration = LIBUSB_SUCCESS;
    std::map<int, std::unique_ptr<libusb_device>> devices;
    std::vector<int> attached;
    std::deque<Event> events;
    // Events already popped from `events` whose callback is still running. WaitEventsDelivered
    // needs this at zero too, or an event mid-callback would pass as delivered.
    std::size_t delivering = 0;
    libusb_hotplug_callback_fn callback = nullptr;
    void *userData = nullptr;
    bool holdOpens = false;
    int opensWaiting = 0;
    // The unconfigured state is stored as 0, matching what libusb_get_configuration hands back.
    int configuration = 1;
    std::vector<std::string> calls;
    // Submitted transfers waiting for the event thread to run their callbacks.
    std::deque<libusb_transfer *> completions;
};

Bus &TheBus()
{
    static Bus bus;
    return bus;
}

// Caller holds bus.mutex. A device is made on the first mention of its id and lives until Reset,
// so even a departure of an id never plugged, as in Unplug(7), gets a device when it is delivered.
libusb_device *DeviceLocked(Bus &bus, int id)
{
    std::unique_ptr<libusb_device> &device = bus.devices[id];
    if (!device) {
        device = std::make_unique<libusb_device>();
        device->id = id;
    }
    return device.get();
}

void Record(std::string call)
{
    Bus &bus = TheBus();
    std::lock_guard lock(bus.mutex);
    bus.calls.push_back(std::move(call));
}

} // namespace

// Destroys every device, so any device or handle pointer still held elsewhere would dangle.
void Reset()
{
    Bus &bus = TheBus();
    std::lock_guard lock(bus.mutex);
    bus.registration = LIBUSB_SUCCESS;
    bus.devices.clear();
    bus.attached.clear();
    bus.events.clear();
    bus.delivering = 0;
    bus.callback = nullptr;
    bus.userData = nullptr;
    bus.holdOpens = false;
    bus.opensWaiting = 0;
    bus.configuration = 1;
    bus.calls.clear();
    bus.completions.clear();
}

void SetHotplugRegistration(int result)
{
    std::lock_guard lock(TheBus().mutex);
    TheBus().registration = result;
}

void Attach(int id)
{
    Bus &bus = TheBus();
    std::lock_guard lock(bus.mutex);
    DeviceLocked(bus, id);
    bus.attached.push_back(id);
}

// The device is made before the event is queued, so delivery and later reference checks find it.
// The notify comes after the lock is released, so woken waiters don't block on it straight away.
void Plug(int id)
{
    Bus &bus = TheBus();
    {
        std::lock_guard lock(bus.mutex);
        DeviceLocked(bus, id);
        bus.events.push_back({id, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED});
    }
    bus.changed.notify_all();
}

void Unplug(int id)
{
    Bus &bus = TheBus();
    {
        std::lock_guard lock(bus.mutex);
        bus.events.push_back({id, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT});
    }
    bus.changed.notify_all();
}

// True once the queue is empty and no callback is in flight; false after kPatience.
bool WaitEventsDelivered()
{
    Bus &bus = TheBus();
    std::unique_lock lock(bus.mutex);
    return bus.changed.wait_for(lock, kPatience, [&] { return bus.events.empty() && bus.delivering == 0; });
}

void HoldOpens(bool hold)
{
    Bus &bus = TheBus();
    {
        std::lock_guard lock(bus.mutex);
        bus.holdOpens = hold;
    }
    bus.changed.notify_all();
}

int OpensWaiting()
{
    std::lock_guard lock(TheBus().mutex);
    return TheBus().opensWaiting;
}

std::vector<std::string> Calls()
{
    std::lock_guard lock(TheBus().mutex);
    return TheBus().calls;
}

void ClearCalls()
{
    std::lock_guard lock(TheBus().mutex);
    TheBus().calls.clear();
}

int ExtraReferences(int id)
{
    Bus &bus = TheBus();
    std::lock_guard lock(bus.mutex);
    const auto found = bus.devices.find(id);
    return found == bus.devices.end() ? 0 : found->second->references - 1;
}

} // namespace standin

using standin::TheBus;

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context **context)
{
    // Every init gets the same static context; libusb_exit has nothing to free.
    static libusb_context theContext;
    *context = &theContext;
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_exit(libusb_context *) {}

const char *LIBUSB_CALL libusb_strerror(int code)
{
    // The error text for NOT_SUPPORTED contains "not supported", which the hotplug-less test looks
    // for in the context's error.
    return code == LIBUSB_ERROR_NOT_SUPPORTED ? "Operation not supported or unimplemented on this platform"
                                              : "Other error";
}

int LIBUSB_CALL libusb_has_capability(uint32_t capability)
{
    // Claims hotplug support; whether registration works is set separately through
    // SetHotplugRegistration.
    return capability == LIBUSB_CAP_HAS_HOTPLUG;
}

int LIBUSB_CALL libusb_hotplug_register_callback(libusb_context *context, int, int flags, int, int, int,
                                                 libusb_hotplug_callback_fn callback, void *userData,
                                                 libusb_hotplug_callback_handle *handle)
{
    standin::Bus &bus = TheBus();
    std::vector<libusb_device *> present;
    {
        std::lock_guard lock(bus.mutex);
        // Fails before the callback is stored, so no later event reaches a context whose
        // registration failed.
        if (bus.registration != LIBUSB_SUCCESS)
            return bus.registration;
        bus.callback = callback;
        bus.userData = userData;
        for (const int id : bus.attached)
            present.push_back(bus.devices[id].get());
    }
    if (handle)
        *handle = 1;
    // libusb reports the controllers already there on the registering thread.
    if (flags & LIBUSB_HOTPLUG_ENUMERATE)
        for (libusb_device *device : present)
            callback(context, device, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, userData);
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_hotplug_deregister_callback(libusb_context *, libusb_hotplug_callback_handle)
{
    standin::Bus &bus = TheBus();
    std::lock_guard lock(bus.mutex);
    bus.callback = nullptr;
    bus.userData = nullptr;
}

int LIBUSB_CALL libusb_handle_events_timeout_completed(libusb_context *context, struct timeval *tv, int *)
{
    standin::Bus &bus = TheBus();
    std::unique_lock lock(bus.mutex);
    const auto tick = std::chrono::seconds(tv->tv_sec) + std::chrono::microseconds(tv->tv_usec);
    bus.changed.wait_for(lock, tick, [&] { return !bus.events.empty() || !bus.completions.empty(); });
    while (!bus.completions.empty()) {
        libusb_transfer *transfer = bus.completions.front();
        bus.completions.pop_front();
        lock.unlock();
        transfer->callback(transfer);
        lock.lock();
    }
    while (!bus.events.empty()) {
        const standin::Event event = bus.events.front();
        bus.events.pop_front();
        libusb_device *device = standin::DeviceLocked(bus, event.id);
        // Read fresh for each event, so a deregistration between two events drops the rest instead
        // of calling a cleared callback.
        libusb_hotplug_callback_fn callback = bus.callback;
        void *userData = bus.userData;
        // Counted before unlocking so WaitEventsDelivered cannot see an empty queue while this
        // event is still being handled.
        ++bus.delivering;
        lock.unlock();
        if (callback)
            callback(context, device, event.kind, userData);
        lock.lock();
        --bus.delivering;
    }
    // Wakes WaitEventsDelivered and anything else waiting on the bus after a round of delivery.
    bus.changed.notify_all();
    return LIBUSB_SUCCESS;
}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context *, libusb_device ***list)
{
    standin::Bus &bus = TheBus();
    std::lock_guard lock(bus.mutex);
    // One extra slot for the null terminator: with devices 1 and 2 attached, the array holds three
    // entries and 2 is returned.
    auto **devices = new libusb_device *[bus.attached.size() + 1];
    std::size_t n = 0;
    for (const int id : bus.attached) {
        libusb_device *device = bus.devices[id].get();
        // Each listed device takes a reference, given back by libusb_free_device_list with unref
        // set, or by libusb_unref_device.
        ++device->references;
        devices[n++] = device;
    }
    devices[n] = nullptr;
    *list = devices;
    return ssize_t(n);
}

void LIBUSB_CALL libusb_free_device_list(libusb_device **list, int unref)
{
    // With unref zero only the array is freed and the references taken by the list stay.
    for (libusb_device **device = list; unref && *device; ++device)
        --(*device)->references;
    delete[] list;
}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device *, struct libusb_device_descriptor *descriptor)
{
    std::memset(descriptor, 0, sizeof *descriptor);
    // Every device answers with the bus's ids, so a context filtering on kVendorId/kProductId
    // accepts each one.
    descriptor->idVendor = standin::kVendorId;
    descriptor->idProduct = standin::kProductId;
    return LIBUSB_SUCCESS;
}

libusb_device *LIBUSB_CALL libusb_ref_device(libusb_device *device)
{
    ++device->references;
    return device;
}

void LIBUSB_CALL libusb_unref_device(libusb_device *device)
{
    --device->references;
}

int LIBUSB_CALL libusb_open(libusb_device *device, libusb_device_handle **handle)
{
    standin::Bus &bus = TheBus();
    {
        std::unique_lock lock(bus.mutex);
        // Counted and announced before waiting, so a test polling OpensWaiting sees this open
        // held.
        ++bus.opensWaiting;
        bus.changed.notify_all();
        bus.changed.wait(lock, [&] { return !bus.holdOpens; });
        --bus.opensWaiting;
    }
    // The handle owns one device reference, dropped again in libusb_close.
    ++device->references;
    *handle = new libusb_device_handle{device};
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_close(libusb_device_handle *handle)
{
    --handle->device->references;
    delete handle;
}

int LIBUSB_CALL libusb_set_auto_detach_kernel_driver(libusb_device_handle *, int)
{
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle *, int interface)
{
    standin::Record("claim " + std::to_string(interface));
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle *, int interface)
{
    standin::Record("release " + std::to_string(interface));
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_set_configuration(libusb_device_handle *, int configuration)
{
    standin::Record("set_configuration " + std::to_string(configuration));
    std::lock_guard lock(TheBus().mutex);
    // The call is recorded as given, so -1 shows up in Calls(), but it is stored as 0.
    TheBus().configuration = configuration < 0 ? 0 : configuration;
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_get_configuration(libusb_device_handle *, int *configuration)
{
    std::lock_guard lock(TheBus().mutex);
    *configuration = TheBus().configuration;
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_set_interface_alt_setting(libusb_device_handle *, int interface, int alternate)
{
    standin::Record("alt_setting " + std::to_string(interface) + " " + std::to_string(alternate));
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_clear_halt(libusb_device_handle *, unsigned char)
{
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_reset_device(libusb_device_handle *)
{
    return LIBUSB_SUCCESS;
}

struct libusb_transfer *LIBUSB_CALL libusb_alloc_transfer(int)
{
    auto *transfer = new libusb_transfer;
    std::memset(transfer, 0, sizeof *transfer);
    return transfer;
}

void LIBUSB_CALL libusb_free_transfer(struct libusb_transfer *transfer)
{
    delete transfer;
}

// Every transfer completes whole on the event thread.
int LIBUSB_CALL libusb_submit_transfer(struct libusb_transfer *transfer)
{
    standin::Bus &bus = TheBus();
    {
        std::lock_guard lock(bus.mutex);
        // Status and full length are set at submission. The callback runs only when
        // libusb_handle_events_timeout_completed drains `completions`.
        transfer->status = LIBUSB_TRANSFER_COMPLETED;
        transfer->actual_length = transfer->length;
        bus.completions.push_back(transfer);
    }
    bus.changed.notify_all();
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_cancel_transfer(struct libusb_transfer *)
{
    // Nothing is ever cancelled, because every submitted transfer is already queued as completed.
    return LIBUSB_ERROR_NOT_FOUND;
}

} // extern "C"
