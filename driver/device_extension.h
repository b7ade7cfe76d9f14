#pragma once

// The device extension every part of the KavelUSB driver shares, and the driver's routines by
// source file: driver (entry, device objects, create/close, remove lock, device control and
// vendor requests), kavelusb (bulk transfers, device reset, interrupt polling, configuration),
// plugplay, power and devqueue.

#include "driver/devqueue.h"
#include "driver/kwdm/device.h"
#include "driver/kwdm/event.h"
#include "driver/kwdm/spin_lock.h"
#include "driver/kwdm/usb.h"
#include "driver/kwdm/work_item.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace kavelusb {

using namespace kwdm;

enum DEVSTATE { STOPPED, WORKING, PENDINGSTOP, PENDINGREMOVE, SURPRISEREMOVED, REMOVED };

const char *StateName(DEVSTATE state);

// Held by every request in progress and every piece of deferred work (work items, the polling
// request) from the moment it is queued until it has finished; REMOVE waits until it is free,
// and once removal has begun the lock is refused.
struct REMOVE_LOCK {
    std::atomic<int> usage{1};
    std::atomic<bool> removing{false};
    KEVENT evRemove{NotificationEvent, false};
};

struct DEVICE_EXTENSION {
    DEVICE_OBJECT *DeviceObject = nullptr;
    DEVICE_OBJECT *LowerDeviceObject = nullptr;
    DEVICE_OBJECT *Pdo = nullptr;
    REMOVE_LOCK RemoveLock;
    std::u16string InterfaceName;
    std::atomic<DEVSTATE> state{STOPPED};
    DEVSTATE prevstate = STOPPED;
    DEVICE_POWER_STATE devpower = PowerDeviceD0;
    SYSTEM_POWER_STATE syspower = PowerSystemWorking;
    DEVICE_CAPABILITIES devcaps;
    std::array<std::uint8_t, 18> dd{};
    USBD_CONFIGURATION_HANDLE hconfig = 0;
    std::uint8_t *pcd = nullptr;
    DEVQUEUE dqReadWrite;
    std::atomic<int> OpenCount{0};
    // Set by START and cleared by STOP and REMOVE while transfers, vendor requests, resets and
    // the polling read them on other threads. The interrupt pipe changes under PollingLock.
    std::atomic<USBD_PIPE_HANDLE> hControlPipe{0};
    std::atomic<USBD_PIPE_HANDLE> hInterruptPipe{0};
    std::atomic<USBD_PIPE_HANDLE> hWritePipe{0};
    std::atomic<USBD_PIPE_HANDLE> hWritePipe2{0};
    std::atomic<USBD_PIPE_HANDLE> hReadPipe{0};
    std::atomic<int> ReadFailures{0};
    std::atomic<int> WriteFailures{0};
    std::uint32_t MaxTransfer = 4096;
    std::array<std::uint8_t, 28> InterruptStatus{};
    IRP *PollingIrp = nullptr;
    URB *PollingUrb = nullptr;
    bool PollingActive = false;
    bool PollingStopping = false;
    KSPIN_LOCK PollingLock;
    // Signalled while no polling request is outstanding.
    KEVENT PollingIdle{NotificationEvent, true};
    // Written only while VendorEvent is held.
    IRP *VendorIrp = nullptr;
    IRP *BulkIrp = nullptr;
    KEVENT ResetEvent{NotificationEvent, true};
    KSPIN_LOCK ResetLock;
    // The transfer's work that waits for the running reset to end, under ResetLock.
    WORK_QUEUE_ITEM *AfterReset = nullptr;
    // The events referenced at CMD_OPEN, swapped and read under EventLock.
    KSPIN_LOCK EventLock;
    PKEVENT MotorPaused;
    PKEVENT InputUpdate;
    PKEVENT pEventDeviceRemoved;
    PKEVENT ErrorEvent;
    bool LinkCreated = false;
    std::u16string LinkName;
    std::atomic<std::uint16_t> ErrorCount{0};
    std::atomic<int> VendorCount{0};
    KEVENT VendorEvent{SynchronizationEvent, true};
    bool AlternateSetting = false;
    bool RemoveWaitLogged = false;
};

// The parameters the service would read from its registry key.
struct DriverParameters {
    std::uint32_t DebugLevel = 0;
    std::string LogPath;
    // Trace lines also go to standard error, as to an attached debugger.
    bool DebuggerOutput = false;
};

extern const GUID GUID_DEVINTERFACE_KAVELUSB;

// driver
NTSTATUS DriverEntry(DRIVER_OBJECT *DriverObject, const DriverParameters &parameters);
NTSTATUS AddDevice(DRIVER_OBJECT *DriverObject, DEVICE_OBJECT *pdo);
NTSTATUS DispatchCreate(DEVICE_OBJECT *fdo, IRP *Irp);
NTSTATUS DispatchClose(DEVICE_OBJECT *fdo, IRP *Irp);
NTSTATUS DispatchCleanup(DEVICE_OBJECT *fdo, IRP *Irp);
NTSTATUS DispatchControl(DEVICE_OBJECT *fdo, IRP *Irp);
NTSTATUS DispatchInternalControl(DEVICE_OBJECT *fdo, IRP *Irp);
NTSTATUS ProcessSysControlIrp(DEVICE_OBJECT *fdo, IRP *Irp);
void DriverUnload(DRIVER_OBJECT *DriverObject);
void RemoveDevice(DEVICE_OBJECT *fdo);
NTSTATUS AcquireRemoveLock(REMOVE_LOCK *lock);
void ReleaseRemoveLock(REMOVE_LOCK *lock);
void ReleaseRemoveLockAndWait(DEVICE_EXTENSION *pdx, REMOVE_LOCK *lock);
NTSTATUS CompleteRequest(IRP *Irp, NTSTATUS status, std::uintptr_t info);
NTSTATUS SendVendorRequest(DEVICE_EXTENSION *pdx, IRP *Irp, bool dirIn, std::uint8_t request, std::uint16_t value,
                           std::uint16_t index, void *buffer, std::uint32_t length);
NTSTATUS SendAwaitUrb(DEVICE_EXTENSION *pdx, URB *urb);
const char *GetErrorText(std::uint32_t code);

// kavelusb
NTSTATUS DispatchReadWrite(DEVICE_OBJECT *fdo, IRP *Irp);
void StartIo(DEVICE_OBJECT *fdo, IRP *Irp);
NTSTATUS GetDeviceStatus(DEVICE_OBJECT *fdo, std::uint32_t *portStatus);
NTSTATUS ResetDevice(DEVICE_OBJECT *fdo, USBD_PIPE_HANDLE pipe);
NTSTATUS ResetPort(DEVICE_OBJECT *fdo);
NTSTATUS ResetPipe(DEVICE_OBJECT *fdo, USBD_PIPE_HANDLE pipe);
const char *UsbdStatusName(USBD_STATUS status);
NTSTATUS CreateInterruptUrb(DEVICE_OBJECT *fdo);
void DeleteInterruptUrb(DEVICE_OBJECT *fdo);
NTSTATUS StartInterruptUrb(DEVICE_EXTENSION *pdx);
void StopInterruptUrb(DEVICE_EXTENSION *pdx);
NTSTATUS StartDevice(DEVICE_OBJECT *fdo);
void StopDevice(DEVICE_EXTENSION *pdx, bool deconfigure);

// plugplay
NTSTATUS DispatchPnp(DEVICE_OBJECT *fdo, IRP *Irp);
NTSTATUS ForwardAndWait(DEVICE_EXTENSION *pdx, IRP *Irp);
NTSTATUS DefaultPnpHandler(DEVICE_EXTENSION *pdx, IRP *Irp);

// power
NTSTATUS DispatchPower(DEVICE_OBJECT *fdo, IRP *Irp);

} // namespace kavelusb
