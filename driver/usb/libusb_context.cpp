/*
 * Connects libusb to the driver. Impl holds the libusb context, a thread that pumps libusb events
 * in 200 ms slices until stop is set, and a map from each opened controller to its backend and
 * layer. Controllers with the given ids are found either by the hotplug callback, which only
 * queues a report for ReportQueue's thread, or, without hotplug, by one scan of the device list in
 * the constructor. An arrival opens the device, claims interface 0, wraps it in a LibusbLayer and
 * LibusbBackend and calls arrived; a departure marks the layer gone, drops it from the map and
 * calls left. Transfers complete on the event thread through LibusbLayer::Completed.
 */
#include "driver/usb/libusb_context.h"

#include "driver/usb/libusb_backend.h"

#include <libusb.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace usb {

namespace {

// libusb error codes not listed here become NotResponding.
TransferStatus FromLibusb(int error)
{
    switch (error) {
    case LIBUSB_SUCCESS: return TransferStatus::Success;
    case LIBUSB_ERROR_PIPE: return TransferStatus::Stall;
    case LIBUSB_ERROR_TIMEOUT: return TransferStatus::Timeout;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND: return TransferStatus::NoDevice;
    case LIBUSB_ERROR_OVERFLOW: return TransferStatus::Overflow;
    case LIBUSB_ERROR_INVALID_PARAM: return TransferStatus::Invalid;
    default: return TransferStatus::NotResponding;
    }
}

TransferStatus FromTransfer(libusb_transfer_status status)
{
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return TransferStatus::Success;
    case LIBUSB_TRANSFER_STALL: return TransferStatus::Stall;
    case LIBUSB_TRANSFER_TIMED_OUT: return TransferStatus::Timeout;
    case LIBUSB_TRANSFER_CANCELLED: return TransferStatus::Cancelled;
    case LIBUSB_TRANSFER_NO_DEVICE: return TransferStatus::NoDevice;
    case LIBUSB_TRANSFER_OVERFLOW: return TransferStatus::Overflow;
    case LIBUSB_TRANSFER_ERROR: return TransferStatus::NotResponding;
    }
    return TransferStatus::NotResponding;
}

// libusb below one opened controller. The driver's interface 0 stays claimed while the device
// is configured, as transfers on its endpoints need.
class LibusbLayer final : public TransferLayer {
public:
    // The layer owns the handle: the destructor releases the claimed interfaces and closes it.
    explicit LibusbLayer(libusb_device_handle *handle) : m_handle(handle) {}

    ~LibusbLayer() override
    {
        for (const int interface : m_claimed)
            libusb_release_interface(m_handle, interface);
        libusb_close(m_handle);
    }

    // False when another program or a kernel driver that cannot be detached holds it.
    bool claim(int interface)
    {
        std::lock_guard lock(m_claimMutex);
        return claimLocked(interface) == LIBUSB_SUCCESS;
    }

    TransferStatus submit(LayerTransfer *transfer) override
    {
        // One libusb_transfer is used per submit; it is freed in Completed, or below if libusb
        // refuses it. Entry carries the layer and the transfer to the static callback.
        libusb_transfer *usb = libusb_alloc_transfer(0);
        if (!usb)
            return TransferStatus::Invalid;
        auto *data = transfer->buffer.data();
        const int length = int(transfer->buffer.size());
        auto *entry = new Entry{this, transfer};
        switch (transfer->type) {
        case TransferType::Control:
            // For control transfers, libusb takes the length from wLength in the setup packet at
            // the start of the buffer. A timeout of 0 means no timeout.
            libusb_fill_control_transfer(usb, m_handle, data, Completed, entry, 0);
            break;
        case TransferType::Bulk:
            libusb_fill_bulk_transfer(usb, m_handle, transfer->endpoint, data, length, Completed, entry, 0);
            break;
        case TransferType::Interrupt:
            libusb_fill_interrupt_transfer(usb, m_handle, transfer->endpoint, data, length, Completed, entry, 0);
            break;
        }
        {
            std::lock_guard lock(m_mutex);
            // Registered before submitting, so cancel can find it and Completed's erase on the
            // event thread cannot come before this insert.
            m_transfers[transfer] = usb;
        }
        const int result = libusb_submit_transfer(usb);
        if (result != LIBUSB_SUCCESS) {
            {
                std::lock_guard lock(m_mutex);
                m_transfers.erase(transfer);
            }
            delete entry;
            libusb_free_transfer(usb);
            return FromLibusb(result);
        }
        return TransferStatus::Success;
    }

    // Only transfers still in the map are cancelled. Their Completed call later reports Cancelled.
    void cancel(LayerTransfer *transfer) override
    {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_transfers.find(transfer); found != m_transfers.end())
            libusb_cancel_transfer(found->second);
    }

    TransferStatus clearHalt(std::uint8_t endpoint) override { return FromLibusb(libusb_clear_halt(m_handle, endpoint)); }

    TransferStatus resetDevice() override { return FromLibusb(libusb_reset_device(m_handle)); }

    // The kernel changes no configuration while an interface is claimed: every claimed interface
    // is released first, and interface 0 claimed again once a configuration is selected.
    TransferStatus setConfiguration(std::uint8_t value) override
    {
        std::lock_guard lock(m_claimMutex);
        for (const int interface : m_claimed)
            libusb_release_interface(m_handle, interface);
        m_claimed.clear();
        // libusb takes -1 for the unconfigured state; some devices do have a configuration 0.
        const int result = libusb_set_configuration(m_handle, value ? int(value) : -1);
        int current = 0;
        // Interface 0 is claimed again only when a configuration is active (current > 0). The
        // result returned is that of the configuration request, not of the claim.
        if (libusb_get_configuration(m_handle, &current) == LIBUSB_SUCCESS && current > 0)
            claimLocked(0);
        return FromLibusb(result);
    }

    // An alternate setting is chosen on a claimed interface.
    TransferStatus setAlternateSetting(std::uint8_t interface, std::uint8_t alternate) override
    {
        std::lock_guard lock(m_claimMutex);
        // libusb selects an alternate setting only on a claimed interface, so the interface is
        // claimed first if it is not claimed yet.
        const int claimed = claimLocked(interface);
        if (claimed != LIBUSB_SUCCESS)
            return FromLibusb(claimed);
        return FromLibusb(libusb_set_interface_alt_setting(m_handle, interface, alternate));
    }

    // m_gone is set by Impl::gone on the report thread and read from others, hence atomic.
    bool connected() override { return !m_gone; }

    void markGone() { m_gone = true; }

private:
    struct Entry {
        LibusbLayer *layer;
        LayerTransfer *transfer;
    };

    // Runs on libusb's event thread. The map entry, the libusb transfer and the Entry are all
    // released before done, and the LayerTransfer is not touched after done, which in
    // LibusbBackend frees it.
    static void LIBUSB_CALL Completed(libusb_transfer *usb)
    {
        auto *entry = static_cast<Entry *>(usb->user_data);
        LayerTransfer *transfer = entry->transfer;
        const std::size_t actual = std::size_t(usb->actual_length);
        const TransferStatus status = FromTransfer(usb->status);
        {
            std::lock_guard lock(entry->layer->m_mutex);
            entry->layer->m_transfers.erase(transfer);
        }
        delete entry;
        libusb_free_transfer(usb);
        transfer->done(status, actual);
    }

private:
    // The caller holds m_claimMutex. Claiming an interface already in m_claimed succeeds without
    // calling libusb.
    int claimLocked(int interface)
    {
        if (m_claimed.contains(interface))
            return LIBUSB_SUCCESS;
        const int result = libusb_claim_interface(m_handle, interface);
        if (result == LIBUSB_SUCCESS)
            m_claimed.insert(interface);
        return result;
    }

    libusb_device_handle *m_handle;
    std::mutex m_claimMutex;
    std::set<int> m_claimed;
    std::mutex m_mutex;
    // Maps each submitted LayerTransfer to its libusb transfer so cancel can reach it, guarded by
    // m_mutex.
    std::map<LayerTransfer *, libusb_transfer *> m_transfers;
    std::atomic<bool> m_gone{false};
};

// The reports of controllers coming and going, run one at a time in the order libusb gave
// them, on a thread of their own: a departure that libusb reports while the arrival of the same
// controller is still being opened waits for it, and so finds the controller. After stop() the
// queued reports have run and later ones are refused.
class ReportQueue {
public:
    // m_thread is declared last, so the mutex, condition variables and deque exist before run
    // starts.
    ReportQueue() : m_thread([this] { run(); }) {}
    ~ReportQueue() { stop(); }

    ReportQueue(const ReportQueue &) = delete;
    ReportQueue &operator=(const ReportQueue &) = delete;

    // False when the queue has stopped (the report is not run).
    bool queue(std::function<void()> report)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return false;
            m_reports.push_back(std::move(report));
        }
        m_wake.notify_one();
        return true;
    }

    // Waits until every report queued so far has run; never from a report.
    void waitEmpty()
    {
        std::unique_lock lock(m_mutex);
        // A report that is running counts as work, so this returns only after the last report has
        // finished.
        m_empty.wait(lock, [this] { return m_reports.empty() && !m_running; });
    }

    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        // After a first stop the thread is no longer joinable, so a second stop, such as the
        // destructor's after stopReports, does not join again.
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // run exits only when stopped and the queue is empty, so reports queued before stop
            // still run.
            m_wake.wait(lock, [this] { return m_stop || !m_reports.empty(); });
            if (m_reports.empty())
                return;
            std::function<void()> report = std::move(m_reports.front());
            m_reports.pop_front();
            m_running = true;
            // The mutex is released while a report runs, so the hotplug callback can queue more
            // meanwhile.
            lock.unlock();
            report();
            lock.lock();
            m_running = false;
            if (m_reports.empty())
                m_empty.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_empty;
    std::deque<std::function<void()>> m_reports;
    bool m_running = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace

struct LibusbContext::Impl {
    libusb_context *context = nullptr;
    libusb_hotplug_callback_handle callback = 0;
    bool hotplug = false;
    std::atomic<bool> stop{false};
    std::thread events;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    Arrived arrived;
    Left left;
    mutable std::mutex mutex;
    // Each key holds a libusb device reference taken in open and dropped in gone or the
    // destructor.
    std::map<libusb_device *, std::pair<std::shared_ptr<Backend>, std::shared_ptr<LibusbLayer>>> devices;
    ReportQueue reports;

    // A device that cannot be opened or whose interface 0 cannot be claimed is skipped without a
    // report; in the claim case, destroying the layer closes the handle.
    void open(libusb_device *device)
    {
        libusb_device_handle *handle = nullptr;
        if (libusb_open(device, &handle) != LIBUSB_SUCCESS)
            return;
        libusb_set_auto_detach_kernel_driver(handle, 1);
        auto layer = std::make_shared<LibusbLayer>(handle);
        if (!layer->claim(0))
            return;
        auto backend = std::make_shared<LibusbBackend>(layer);
        {
            std::lock_guard lock(mutex);
            devices[libusb_ref_device(device)] = {backend, layer};
        }
        // Called outside the mutex, so arrived can call attached().
        arrived(backend);
    }

    void gone(libusb_device *device)
    {
        std::shared_ptr<Backend> backend;
        {
            std::lock_guard lock(mutex);
            const auto found = devices.find(device);
            // Devices that were never opened, such as those whose open failed, have no entry, and
            // their departure is ignored.
            if (found == devices.end())
                return;
            backend = found->second.first;
            // After this the layer's connected() is false, which the backend reports through
            // portStatus.
            found->second.second->markGone();
            libusb_unref_device(found->first);
            devices.erase(found);
        }
        left(backend);
    }

    // Runs on libusb's thread, or during registration for controllers already attached. It only
    // queues the work, taking a reference so the device outlives the queued report, and drops that
    // reference itself if the queue has stopped. Returning 0 keeps the callback registered.
    static int LIBUSB_CALL Hotplug(libusb_context *, libusb_device *device, libusb_hotplug_event event, void *self)
    {
        auto *impl = static_cast<Impl *>(self);
        libusb_ref_device(device);
        const bool queued = impl->reports.queue([impl, device, event] {
            if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED)
                impl->open(device);
            else
                impl->gone(device);
            libusb_unref_device(device);
        });
        if (!queued)
            libusb_unref_device(device);
        return 0;
    }
};

LibusbContext::LibusbContext(std::uint16_t vendorId, std::uint16_t productId, Arrived arrived, Left left,
                             std::string *error)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->vendorId = vendorId;
    m_impl->productId = productId;
    m_impl->arrived = std::move(arrived);
    m_impl->left = std::move(left);
    const int result = libusb_init(&m_impl->context);
    // On failure the context stays null, which makes active() false and the destructor and
    // stopReports do nothing.
    if (result != LIBUSB_SUCCESS) {
        *error = std::string("libusb cannot start: ") + libusb_strerror(result);
        m_impl->context = nullptr;
        return;
    }
    m_impl->events = std::thread([impl = m_impl.get()] {
        while (!impl->stop) {
            // A tick of 0 s and 200000 µs, so stop is noticed within about 200 ms.
            timeval tick{0, 200000};
            libusb_handle_events_timeout_completed(impl->context, &tick, nullptr);
        }
    });
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0) {
        // LIBUSB_HOTPLUG_ENUMERATE also reports controllers already attached, from inside this
        // registration call.
        const int registered = libusb_hotplug_register_callback(
            m_impl->context,
            libusb_hotplug_event(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            LIBUSB_HOTPLUG_ENUMERATE, vendorId, productId, LIBUSB_HOTPLUG_MATCH_ANY, Impl::Hotplug, m_impl.get(),
            &m_impl->callback);
        if (registered == LIBUSB_SUCCESS) {
            m_impl->hotplug = true;
            // The controllers already attached are reported before the constructor returns.
            m_impl->reports.waitEmpty();
            return;
        }
        *error = std::string("controllers plugged in later are not reported: ") + libusb_strerror(registered);
    }
    // Without working hotplug, a single scan opens the matching controllers on this thread,
    // calling arrived before the constructor returns. Later arrivals are not seen.
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(m_impl->context, &list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) == LIBUSB_SUCCESS && descriptor.idVendor == vendorId
            && descriptor.idProduct == productId)
            m_impl->open(list[i]);
    }
    // Unreferences the listed devices as the list is freed; open took its own reference for each
    // controller kept.
    if (list)
        libusb_free_device_list(list, 1);
}

LibusbContext::~LibusbContext()
{
    if (!m_impl->context)
        return;
    // Reports are stopped first so none runs while the map is emptied. The event thread is stopped
    // last, before libusb_exit.
    stopReports();
    {
        std::lock_guard lock(m_impl->mutex);
        for (auto &[device, pair] : m_impl->devices)
            libusb_unref_device(device);
        m_impl->devices.clear();
    }
    m_impl->stop = true;
    m_impl->events.join();
    libusb_exit(m_impl->context);
}

void LibusbContext::stopReports()
{
    if (!m_impl->context)
        return;
    if (m_impl->hotplug) {
        // Deregistering first keeps new reports from being queued; stop then runs those already
        // queued and joins the report thread.
        libusb_hotplug_deregister_callback(m_impl->context, m_impl->callback);
        m_impl->hotplug = false;
    }
    m_impl->reports.stop();
}

bool LibusbContext::active() const
{
    return m_impl->context != nullptr;
}

bool LibusbContext::hotplug() const
{
    return m_impl->hotplug;
}

int LibusbContext::attached() const
{
    std::lock_guard lock(m_impl->mutex);
    return int(m_impl->devices.size());
}

} // namespace usb
