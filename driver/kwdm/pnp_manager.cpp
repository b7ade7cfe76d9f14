/*
 * Runs the Plug and Play side of the device host on one worker thread. post queues tasks, call
 * queues one and waits for its result, and run executes them in order. Each task sends requests
 * down the device stack and waits for them. A map from physical device to Node records which
 * stacks are alive, how many files each has open, and whether it was surprise-removed. All of that
 * shared state is guarded by m_mutex. Opening and closing files runs on the caller's thread, and
 * the final REMOVE after a surprise removal is handed back to the worker.
 */
#include "driver/kwdm/pnp_manager.h"

#include "driver/kwdm/pool.h"

#include <algorithm>
#include <future>

namespace kwdm {

// Waits on a notification event that completion signals. The IRP is freed here, so the caller must
// not touch it after the call.
NTSTATUS IoSendAndWait(DEVICE_OBJECT *device, IRP *irp, std::uintptr_t *information)
{
    KEVENT done(NotificationEvent, false);
    irp->UserEvent = &done;
    IoCallDriver(device, irp);
    KeWaitForSingleObject(&done, std::nullopt);
    if (information)
        *information = irp->IoStatus.Information;
    // The status is read before IoFreeIrp, because the IRP memory is gone afterwards.
    const NTSTATUS status = irp->IoStatus.Status;
    IoFreeIrp(irp);
    return status;
}

namespace {

// Fills the next stack location, the one the top driver will see. Returns null when no IRP could
// be allocated.
IRP *BuildRequest(DEVICE_OBJECT *top, UCHAR major, UCHAR minor)
{
    IRP *irp = IoAllocateIrp(top->StackSize);
    if (!irp)
        return nullptr;
    IO_STACK_LOCATION *next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = major;
    next->MinorFunction = minor;
    // A request that no driver in the stack handles therefore completes with STATUS_NOT_SUPPORTED.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    return irp;
}

} // namespace

// m_thread is declared last, so the mutex, condition variables and queue are constructed before
// run starts using them.
PnpManager::PnpManager(DRIVER_OBJECT *driver)
    : m_driver(driver)
    , m_thread([this] { run(); })
{
}

// Drains the queue first, so tasks queued by closeFile or surpriseRemove still run. Only then does
// it tell the worker to stop and join it.
PnpManager::~PnpManager()
{
    flush();
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void PnpManager::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
        // Reached only when stopping with an empty queue. Tasks that are still queued keep running
        // even after m_stop is set.
        if (m_tasks.empty())
            return;
        auto task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_busy = true;
        // The lock is released while the task runs, because tasks call alive, post and removeNow,
        // which take m_mutex themselves.
        lock.unlock();
        task();
        lock.lock();
        m_busy = false;
        // m_busy is cleared before idle is signalled, so flush sees both of its conditions hold at
        // once.
        if (m_tasks.empty())
            m_idle.notify_all();
    }
}

void PnpManager::post(std::function<void()> task)
{
    // Woken under the lock: once the task can run (and the manager can be flushed and
    // destroyed), the poster no longer touches the manager.
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
    m_wake.notify_all();
}

NTSTATUS PnpManager::call(std::function<NTSTATUS()> task)
{
    std::promise<NTSTATUS> result;
    // Capturing by reference is valid here, because get() blocks this frame until the task has set
    // the value. If call were run on the worker thread itself, it would wait forever.
    post([&] { result.set_value(task()); });
    return result.get_future().get();
}

void PnpManager::flush()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_tasks.empty() && !m_busy; });
}

NTSTATUS PnpManager::sendPnpNow(DEVICE_OBJECT *physicalDevice, UCHAR minorFunction)
{
    DEVICE_OBJECT *top = IoGetAttachedDevice(physicalDevice);
    IRP *irp = BuildRequest(top, IRP_MJ_PNP, minorFunction);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    // Lives on this frame until IoSendAndWait returns, so drivers may fill it in during the
    // request.
    DEVICE_CAPABILITIES capabilities;
    if (minorFunction == IRP_MN_QUERY_CAPABILITIES)
        IoGetNextIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities = &capabilities;
    return IoSendAndWait(top, irp);
}

void PnpManager::removeNow(DEVICE_OBJECT *physicalDevice)
{
    // The REMOVE status is ignored. The node is erased and the device deleted whatever the stack
    // answered.
    sendPnpNow(physicalDevice, IRP_MN_REMOVE_DEVICE);
    {
        std::lock_guard lock(m_mutex);
        m_nodes.erase(physicalDevice);
    }
    IoDeleteDevice(physicalDevice);
}

NTSTATUS PnpManager::addDevice(DEVICE_OBJECT *physicalDevice)
{
    return call([this, physicalDevice] {
        {
            std::lock_guard lock(m_mutex);
            // The node is registered before AddDevice, so that openFile and alive see the stack
            // while it is being built.
            m_nodes[physicalDevice] = {};
        }
        NTSTATUS status = m_driver->DriverExtension.AddDevice(m_driver, physicalDevice);
        if (!NT_SUCCESS(status)) {
            removeNow(physicalDevice);
            return status;
        }
        // The capabilities result is ignored; only START decides whether the device stays.
        sendPnpNow(physicalDevice, IRP_MN_QUERY_CAPABILITIES);
        status = sendPnpNow(physicalDevice, IRP_MN_START_DEVICE);
        if (!NT_SUCCESS(status))
            removeNow(physicalDevice);
        return status;
    });
}

bool PnpManager::alive(DEVICE_OBJECT *physicalDevice) const
{
    std::lock_guard lock(m_mutex);
    return m_nodes.contains(physicalDevice);
}

NTSTATUS PnpManager::sendPnp(DEVICE_OBJECT *physicalDevice, UCHAR minorFunction)
{
    return call([this, physicalDevice, minorFunction] {
        if (!alive(physicalDevice))
            return STATUS_NO_SUCH_DEVICE;
        // A REMOVE sent through sendPnp also erases and deletes the device, just like removeDevice
        // does after a successful query.
        if (minorFunction == IRP_MN_REMOVE_DEVICE) {
            removeNow(physicalDevice);
            return STATUS_SUCCESS;
        }
        return sendPnpNow(physicalDevice, minorFunction);
    });
}

NTSTATUS PnpManager::sendPower(DEVICE_OBJECT *physicalDevice, UCHAR minorFunction, POWER_STATE_TYPE type,
                               POWER_STATE state)
{
    return call([this, physicalDevice, minorFunction, type, state] {
        if (!alive(physicalDevice))
            return STATUS_NO_SUCH_DEVICE;
        DEVICE_OBJECT *top = IoGetAttachedDevice(physicalDevice);
        IRP *irp = BuildRequest(top, IRP_MJ_POWER, minorFunction);
        if (!irp)
            return STATUS_INSUFFICIENT_RESOURCES;
        IO_STACK_LOCATION *next = IoGetNextIrpStackLocation(irp);
        next->Parameters.Power.Type = type;
        next->Parameters.Power.State = state;
        return IoSendAndWait(top, irp);
    });
}

NTSTATUS PnpManager::removeDevice(DEVICE_OBJECT *physicalDevice)
{
    return call([this, physicalDevice] {
        if (!alive(physicalDevice))
            return STATUS_NO_SUCH_DEVICE;
        const NTSTATUS status = sendPnpNow(physicalDevice, IRP_MN_QUERY_REMOVE_DEVICE);
        if (!NT_SUCCESS(status)) {
            // The cancel's own status is discarded, and the caller gets the failed query status.
            sendPnpNow(physicalDevice, IRP_MN_CANCEL_REMOVE_DEVICE);
            return status;
        }
        removeNow(physicalDevice);
        return STATUS_SUCCESS;
    });
}

void PnpManager::surpriseRemove(DEVICE_OBJECT *physicalDevice)
{
    post([this, physicalDevice] {
        bool removeNowToo;
        {
            std::lock_guard lock(m_mutex);
            const auto node = m_nodes.find(physicalDevice);
            // A second surprise removal of the same device, or one for a device that is already
            // gone, is dropped.
            if (node == m_nodes.end() || node->second.surpriseRemoved)
                return;
            node->second.surpriseRemoved = true;
            // Decided under the lock. Open files then defer REMOVE until closeFile drops the count
            // to zero.
            removeNowToo = node->second.openFiles == 0;
        }
        sendPnpNow(physicalDevice, IRP_MN_SURPRISE_REMOVAL);
        if (removeNowToo)
            removeNow(physicalDevice);
    });
}

DEVICE_OBJECT *PnpManager::physicalDeviceOf(DEVICE_OBJECT *device) const
{
    // The caller must hold m_mutex. Each physical device's stack is searched until it contains
    // `device`.
    for (const auto &[physicalDevice, node] : m_nodes) {
        const std::vector<DEVICE_OBJECT *> stack = IoGetDeviceStack(physicalDevice);
        if (std::find(stack.begin(), stack.end(), device) != stack.end())
            return physicalDevice;
    }
    return nullptr;
}

NTSTATUS PnpManager::openFile(const std::u16string &link, FILE_OBJECT **file)
{
    DEVICE_OBJECT *device = IoReferenceDeviceByLink(link);
    if (!device)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    {
        std::lock_guard lock(m_mutex);
        DEVICE_OBJECT *physicalDevice = physicalDeviceOf(device);
        // The reference taken by IoReferenceDeviceByLink is dropped before failing. A
        // surprise-removed or still-initializing device refuses new opens.
        if (!physicalDevice || m_nodes[physicalDevice].surpriseRemoved || (device->Flags & DO_DEVICE_INITIALIZING)) {
            ObDereferenceObject(device);
            return STATUS_DELETE_PENDING;
        }
        // The count is raised before CREATE is sent, so a concurrent surprise removal sees the
        // file and defers REMOVE.
        ++m_nodes[physicalDevice].openFiles;
    }
    auto *opened = new FILE_OBJECT{device};
    IRP *irp = BuildRequest(device, IRP_MJ_CREATE, 0);
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    if (irp) {
        IoGetNextIrpStackLocation(irp)->FileObject = opened;
        irp->OriginalFileObject = opened;
        status = IoSendAndWait(device, irp);
    }
    // The device may have been removed in the meantime, so the count is lowered only if its stack
    // is still found.
    if (!NT_SUCCESS(status)) {
        // Without a file there is nothing to clean up or close.
        opened->DeviceObject = nullptr;
        delete opened;
        std::lock_guard lock(m_mutex);
        if (DEVICE_OBJECT *physicalDevice = physicalDeviceOf(device))
            --m_nodes[physicalDevice].openFiles;
        ObDereferenceObject(device);
        return status;
    }
    *file = opened;
    return STATUS_SUCCESS;
}

void PnpManager::closeFile(FILE_OBJECT *file)
{
    DEVICE_OBJECT *device = file->DeviceObject;
    // Cleanup always comes before close. A request that cannot be allocated is skipped, and the
    // file is still freed.
    for (const UCHAR major : {IRP_MJ_CLEANUP, IRP_MJ_CLOSE}) {
        IRP *irp = BuildRequest(device, major, 0);
        if (!irp)
            continue;
        IoGetNextIrpStackLocation(irp)->FileObject = file;
        irp->OriginalFileObject = file;
        IoSendAndWait(device, irp);
    }
    delete file;
    DEVICE_OBJECT *lastOf = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (DEVICE_OBJECT *physicalDevice = physicalDeviceOf(device)) {
            Node &node = m_nodes[physicalDevice];
            // Only the close that brings a surprise-removed device's count to zero triggers the
            // deferred REMOVE.
            if (--node.openFiles == 0 && node.surpriseRemoved)
                lastOf = physicalDevice;
        }
    }
    ObDereferenceObject(device);
    if (lastOf)
        post([this, lastOf] { removeNow(lastOf); });
}

std::vector<DEVICE_OBJECT *> PnpManager::devices() const
{
    std::lock_guard lock(m_mutex);
    std::vector<DEVICE_OBJECT *> list;
    for (const auto &[physicalDevice, node] : m_nodes)
        list.push_back(physicalDevice);
    return list;
}

} // namespace kwdm
