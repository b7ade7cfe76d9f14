#pragma once

// I/O request packets: one stack location per device of the stack they travel down, completion
// routines that run as the request comes back up, cancel routines, and the I/O manager's end of
// a request (an event, a status block, or a callback of whoever issued it).
//
// Rules as the driver relies on them: IoCallDriver moves to the next lower location and calls
// that device's dispatch routine; IoCompleteRequest runs the completion routines from the
// bottom up, and a routine that returns STATUS_MORE_PROCESSING_REQUIRED keeps the request (its
// owner then completes it again or frees it). The cancel routine is taken back with an atomic
// exchange, so a request is either cancelled or completed by its owner, never both.

#include "driver/kwdm/event.h"
#include "driver/kwdm/irql.h"
#include "driver/kwdm/mdl.h"
#include "driver/kwdm/ntstatus.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace kwdm {

struct DEVICE_OBJECT;
struct FILE_OBJECT;
struct IRP;
struct DEVICE_CAPABILITIES;

using UCHAR = std::uint8_t;

inline constexpr UCHAR IRP_MJ_CREATE = 0x00;
inline constexpr UCHAR IRP_MJ_CLOSE = 0x02;
inline constexpr UCHAR IRP_MJ_READ = 0x03;
inline constexpr UCHAR IRP_MJ_WRITE = 0x04;
inline constexpr UCHAR IRP_MJ_DEVICE_CONTROL = 0x0E;
inline constexpr UCHAR IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0F;
inline constexpr UCHAR IRP_MJ_CLEANUP = 0x12;
inline constexpr UCHAR IRP_MJ_POWER = 0x16;
inline constexpr UCHAR IRP_MJ_SYSTEM_CONTROL = 0x17;
inline constexpr UCHAR IRP_MJ_PNP = 0x1B;
inline constexpr UCHAR IRP_MJ_MAXIMUM_FUNCTION = 0x1B;

inline constexpr UCHAR IRP_MN_START_DEVICE = 0x00;
inline constexpr UCHAR IRP_MN_QUERY_REMOVE_DEVICE = 0x01;
inline constexpr UCHAR IRP_MN_REMOVE_DEVICE = 0x02;
inline constexpr UCHAR IRP_MN_CANCEL_REMOVE_DEVICE = 0x03;
inline constexpr UCHAR IRP_MN_STOP_DEVICE = 0x04;
inline constexpr UCHAR IRP_MN_QUERY_STOP_DEVICE = 0x05;
inline constexpr UCHAR IRP_MN_CANCEL_STOP_DEVICE = 0x06;
inline constexpr UCHAR IRP_MN_QUERY_CAPABILITIES = 0x09;
inline constexpr UCHAR IRP_MN_SURPRISE_REMOVAL = 0x17;

inline constexpr UCHAR IRP_MN_WAIT_WAKE = 0x00;
inline constexpr UCHAR IRP_MN_POWER_SEQUENCE = 0x01;
inline constexpr UCHAR IRP_MN_SET_POWER = 0x02;
inline constexpr UCHAR IRP_MN_QUERY_POWER = 0x03;

inline constexpr UCHAR SL_PENDING_RETURNED = 0x01;
inline constexpr UCHAR SL_INVOKE_ON_CANCEL = 0x20;
inline constexpr UCHAR SL_INVOKE_ON_SUCCESS = 0x40;
inline constexpr UCHAR SL_INVOKE_ON_ERROR = 0x80;

enum POWER_STATE_TYPE { SystemPowerState, DevicePowerState };

enum SYSTEM_POWER_STATE {
    PowerSystemUnspecified,
    PowerSystemWorking,
    PowerSystemSleeping1,
    PowerSystemSleeping2,
    PowerSystemSleeping3,
    PowerSystemHibernate,
    PowerSystemShutdown,
    PowerSystemMaximum
};

enum DEVICE_POWER_STATE { PowerDeviceUnspecified, PowerDeviceD0, PowerDeviceD1, PowerDeviceD2, PowerDeviceD3 };

union POWER_STATE {
    SYSTEM_POWER_STATE SystemState;
    DEVICE_POWER_STATE DeviceState;
};

using IO_COMPLETION_ROUTINE = NTSTATUS (*)(DEVICE_OBJECT *device, IRP *irp, void *context);
using DRIVER_CANCEL = void (*)(DEVICE_OBJECT *device, IRP *irp);

struct IO_STACK_LOCATION {
    UCHAR MajorFunction = 0;
    UCHAR MinorFunction = 0;
    UCHAR Control = 0;
    DEVICE_OBJECT *DeviceObject = nullptr;
    FILE_OBJECT *FileObject = nullptr;
    struct {
        struct {
            std::size_t Length = 0;
        } Read, Write;
        struct {
            std::uint32_t OutputBufferLength = 0;
            std::uint32_t InputBufferLength = 0;
            std::uint32_t IoControlCode = 0;
        } DeviceIoControl;
        struct {
            void *Argument1 = nullptr;
            void *Argument2 = nullptr;
        } Others;
        struct {
            POWER_STATE_TYPE Type = SystemPowerState;
            POWER_STATE State{PowerSystemUnspecified};
        } Power;
        struct {
            DEVICE_CAPABILITIES *Capabilities = nullptr;
        } DeviceCapabilities;
    } Parameters;
    IO_COMPLETION_ROUTINE CompletionRoutine = nullptr;
    void *Context = nullptr;
};

struct IO_STATUS_BLOCK {
    NTSTATUS Status = STATUS_SUCCESS;
    std::uintptr_t Information = 0;
};

class HandleTable;

// Made by IoAllocateIrp only: its stack locations follow it in the same block of pool.
struct IRP {
    IRP(int stackSize, IO_STACK_LOCATION *stack);

    IO_STATUS_BLOCK IoStatus;
    MDL *MdlAddress = nullptr;
    struct {
        void *SystemBuffer = nullptr;
    } AssociatedIrp;
    // Set by whoever cancels the request, on any thread, while its owner may be reusing it
    // (a poll that re-arms itself as it is stopped).
    std::atomic<bool> Cancel{false};
    KIRQL CancelIrql = PASSIVE_LEVEL;
    std::atomic<DRIVER_CANCEL> CancelRoutine{nullptr};
    bool PendingReturned = false;
    int StackCount = 0;
    int CurrentLocation = 0;
    IO_STACK_LOCATION *Stack = nullptr; // StackCount locations
    // Driver-owned scratch space while the driver holds the request.
    void *DriverContext[4] = {};
    FILE_OBJECT *OriginalFileObject = nullptr;
    // The handles of the client that issued the request (ObReferenceObjectByHandle).
    const HandleTable *RequestorHandles = nullptr;

    // The I/O manager's end of the request, run once the last completion routine let it go.
    EventObject *UserEvent = nullptr;
    IO_STATUS_BLOCK *UserIosb = nullptr;
    std::function<void(IRP *)> UserCompletion;
};

// Null when the pool is exhausted.
IRP *IoAllocateIrp(int stackSize);
void IoFreeIrp(IRP *irp);
void IoReuseIrp(IRP *irp, NTSTATUS status);
// A request to `device` with the stack location filled for an (internal) device control; the
// I/O manager sets `event` and fills `iosb` when it completes. Null on exhaustion.
IRP *IoBuildDeviceIoControlRequest(std::uint32_t code, DEVICE_OBJECT *device, bool internal, EventObject *event,
                                   IO_STATUS_BLOCK *iosb);

IO_STACK_LOCATION *IoGetCurrentIrpStackLocation(IRP *irp);
IO_STACK_LOCATION *IoGetNextIrpStackLocation(IRP *irp);
void IoSkipCurrentIrpStackLocation(IRP *irp);
void IoCopyCurrentIrpStackLocationToNext(IRP *irp);
void IoSetCompletionRoutine(IRP *irp, IO_COMPLETION_ROUTINE routine, void *context, bool onSuccess, bool onError,
                            bool onCancel);
void IoMarkIrpPending(IRP *irp);

NTSTATUS IoCallDriver(DEVICE_OBJECT *device, IRP *irp);
void IoCompleteRequest(IRP *irp);

DRIVER_CANCEL IoSetCancelRoutine(IRP *irp, DRIVER_CANCEL routine);
// True when a cancel routine was called.
bool IoCancelIrp(IRP *irp);
void IoAcquireCancelSpinLock(KIRQL *oldIrql);
void IoReleaseCancelSpinLock(KIRQL oldIrql);

} // namespace kwdm
