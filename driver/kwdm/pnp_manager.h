#pragma once

// The Plug and Play manager of the device host: it builds each device's stack (the bus driver's
// physical device, then the function driver's AddDevice), sends the stack its Plug and Play and
// power requests, opens and closes files on devices, and sends REMOVE after a surprise removal
// once the last file of the device is closed. After REMOVE it deletes the physical device.
//
// Plug and Play requests run one at a time on the manager's own thread, in the order they were
// asked for; the synchronous calls wait for their result, so they must not be called from a
// driver's dispatch or completion routine. surpriseRemove only queues the removal and may be
// called from any thread, including a bus backend's. The destructor finishes what is queued.

#include "driver/kwdm/device.h"
#include "driver/kwdm/irp.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace kwdm {

class PnpManager {
public:
    explicit PnpManager(DRIVER_OBJECT *driver);
    ~PnpManager();

    PnpManager(const PnpManager &) = delete;
    PnpManager &operator=(const PnpManager &) = delete;

    // AddDevice for a new physical device, then START. On a failed AddDevice the physical
    // device is removed again.
    NTSTATUS addDevice(DEVICE_OBJECT *physicalDevice);
    // One Plug and Play request (minor function) to the device's stack. These requests give
    // STATUS_NO_SUCH_DEVICE once the device has been removed.
    NTSTATUS sendPnp(DEVICE_OBJECT *physicalDevice, UCHAR minorFunction);
    // One power request to the device's stack; waits until it has completed.
    NTSTATUS sendPower(DEVICE_OBJECT *physicalDevice, UCHAR minorFunction, POWER_STATE_TYPE type, POWER_STATE state);
    // An orderly removal: QUERY_REMOVE, then REMOVE (CANCEL_REMOVE when the query failed).
    NTSTATUS removeDevice(DEVICE_OBJECT *physicalDevice);
    // SURPRISE_REMOVAL now, REMOVE once the device has no open file. Any thread.
    void surpriseRemove(DEVICE_OBJECT *physicalDevice);
    // Blocks until every queued Plug and Play request has run.
    void flush();

    // IRP_MJ_CREATE on the device a symbolic link names. STATUS_OBJECT_NAME_NOT_FOUND for an
    // unknown link.
    NTSTATUS openFile(const std::u16string &link, FILE_OBJECT **file);
    // IRP_MJ_CLEANUP then IRP_MJ_CLOSE; the file object is freed.
    void closeFile(FILE_OBJECT *file);

    // The physical devices whose stacks are alive.
    std::vector<DEVICE_OBJECT *> devices() const;

private:
    struct Node {
        int openFiles = 0;
        bool surpriseRemoved = false;
    };

    void run();
    void post(std::function<void()> task);
    NTSTATUS call(std::function<NTSTATUS()> task);
    NTSTATUS sendPnpNow(DEVICE_OBJECT *physicalDevice, UCHAR minorFunction);
    void removeNow(DEVICE_OBJECT *physicalDevice);
    DEVICE_OBJECT *physicalDeviceOf(DEVICE_OBJECT *device) const;
    bool alive(DEVICE_OBJECT *physicalDevice) const;

    DRIVER_OBJECT *m_driver;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_tasks;
    bool m_busy = false;
    bool m_stop = false;
    std::map<DEVICE_OBJECT *, Node> m_nodes;
    std::thread m_thread;
};

// A synchronous request built by the caller (stack location set in the next location) sent to
// `device`; returns its final status and fills `information` when given.
NTSTATUS IoSendAndWait(DEVICE_OBJECT *device, IRP *irp, std::uintptr_t *information = nullptr);

} // namespace kwdm
