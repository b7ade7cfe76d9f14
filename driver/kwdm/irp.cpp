/*
 * Implements request packets. IoAllocateIrp places an IRP and its stack locations in one pool
 * block, and CurrentLocation counts down as IoCallDriver passes the request to each lower device.
 * IoCompleteRequest counts back up, calling the completion routines, and then reaches the I/O
 * manager's end: the status block first, then the callback or else the event. Cancellation goes
 * through one global spin lock and an atomic exchange of the cancel routine.
 */
#include "driver/kwdm/irp.h"

#include "driver/kwdm/device.h"
#include "driver/kwdm/pool.h"
#include "driver/kwdm/spin_lock.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

namespace kwdm {

namespace {

KSPIN_LOCK g_cancelLock;

// Where the stack locations start in a request's block.
constexpr std::size_t kIrpBlockHead = (sizeof(IRP) + alignof(IO_STACK_LOCATION) - 1) / alignof(IO_STACK_LOCATION)
    * alignof(IO_STACK_LOCATION);

// A cancelled request looks only at the cancel flag, whatever its status; otherwise NT_SUCCESS of
// the status picks the success flag or the error flag.
bool Invokes(const IO_STACK_LOCATION &location, const IRP *irp)
{
    if (irp->Cancel)
        return location.Control & SL_INVOKE_ON_CANCEL;
    return location.Control & (NT_SUCCESS(irp->IoStatus.Status) ? SL_INVOKE_ON_SUCCESS : SL_INVOKE_ON_ERROR);
}

} // namespace

// CurrentLocation starts one past the top, so no location is current yet. With 3 locations it
// starts at 4, the first IoCallDriver makes it 3 (Stack[2]), and the lowest device works at 1
// (Stack[0]).
IRP::IRP(int stackSize, IO_STACK_LOCATION *stack)
    : StackCount(stackSize)
    , CurrentLocation(stackSize + 1)
    , Stack(stack)
{
}

IRP *IoAllocateIrp(int stackSize)
{
    const std::size_t locations = std::size_t(std::max(stackSize, 0));
    void *block = ExAllocatePoolWithTag(NonPagedPool, kIrpBlockHead + locations * sizeof(IO_STACK_LOCATION),
                                        PoolTag("Irp "));
    if (!block)
        return nullptr;
    auto *stack = reinterpret_cast<IO_STACK_LOCATION *>(static_cast<std::byte *>(block) + kIrpBlockHead);
    std::uninitialized_value_construct_n(stack, locations);
    return new (block) IRP(stackSize, stack);
}

void IoFreeIrp(IRP *irp)
{
    if (!irp)
        return;
    std::destroy_n(irp->Stack, std::size_t(std::max(irp->StackCount, 0)));
    irp->~IRP();
    ExFreePool(irp);
}

void IoReuseIrp(IRP *irp, NTSTATUS status)
{
    irp->IoStatus = {status, 0};
    irp->Cancel = false;
    irp->CancelRoutine = nullptr;
    irp->PendingReturned = false;
    irp->CurrentLocation = irp->StackCount + 1;
    // Resets only the per-trip state: UserEvent, UserIosb, UserCompletion, the buffers and
    // DriverContext are kept.
    std::fill_n(irp->Stack, std::size_t(irp->StackCount), IO_STACK_LOCATION{});
}

IRP *IoBuildDeviceIoControlRequest(std::uint32_t code, DEVICE_OBJECT *device, bool internal, EventObject *event,
                                   IO_STATUS_BLOCK *iosb)
{
    IRP *irp = IoAllocateIrp(device->StackSize);
    if (!irp)
        return nullptr;
    irp->UserEvent = event;
    irp->UserIosb = iosb;
    IO_STACK_LOCATION *next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = code;
    return irp;
}

IO_STACK_LOCATION *IoGetCurrentIrpStackLocation(IRP *irp)
{
    KwdmAssert(irp->CurrentLocation >= 1 && irp->CurrentLocation <= irp->StackCount, "no current stack location");
    return &irp->Stack[std::size_t(irp->CurrentLocation - 1)];
}

IO_STACK_LOCATION *IoGetNextIrpStackLocation(IRP *irp)
{
    KwdmAssert(irp->CurrentLocation >= 2, "no stack location left below");
    return &irp->Stack[std::size_t(irp->CurrentLocation - 2)];
}

void IoSkipCurrentIrpStackLocation(IRP *irp)
{
    // Undoes the decrement that the next IoCallDriver makes, so the lower driver gets this same
    // location and no completion routine of this driver is set.
    ++irp->CurrentLocation;
}

void IoCopyCurrentIrpStackLocationToNext(IRP *irp)
{
    const IO_STACK_LOCATION *current = IoGetCurrentIrpStackLocation(irp);
    IO_STACK_LOCATION *next = IoGetNextIrpStackLocation(irp);
    *next = *current;
    // The copy must not carry the routine, context or pending flag of the driver above into the
    // lower location.
    next->CompletionRoutine = nullptr;
    next->Context = nullptr;
    next->Control = 0;
}

void IoSetCompletionRoutine(IRP *irp, IO_COMPLETION_ROUTINE routine, void *context, bool onSuccess, bool onError,
                            bool onCancel)
{
    IO_STACK_LOCATION *next = IoGetNextIrpStackLocation(irp);
    next->CompletionRoutine = routine;
    next->Context = context;
    next->Control = UCHAR((onSuccess ? SL_INVOKE_ON_SUCCESS : 0) | (onError ? SL_INVOKE_ON_ERROR : 0)
                          | (onCancel ? SL_INVOKE_ON_CANCEL : 0));
}

void IoMarkIrpPending(IRP *irp)
{
    IoGetCurrentIrpStackLocation(irp)->Control |= SL_PENDING_RETURNED;
}

NTSTATUS IoCallDriver(DEVICE_OBJECT *device, IRP *irp)
{
    --irp->CurrentLocation;
    IO_STACK_LOCATION *location = IoGetCurrentIrpStackLocation(irp);
    location->DeviceObject = device;
    const DRIVER_DISPATCH dispatch = device->DriverObject->MajorFunction[location->MajorFunction];
    KwdmAssert(dispatch != nullptr, "no dispatch routine for the request");
    return dispatch(device, irp);
}

void IoCompleteRequest(IRP *irp)
{
    KwdmAssert(KeGetCurrentIrql() <= DISPATCH_LEVEL, "request completed above DISPATCH_LEVEL");
    KwdmAssert(irp->IoStatus.Status != STATUS_PENDING, "request completed with STATUS_PENDING");
    KwdmAssert(irp->CancelRoutine.load() == nullptr, "request completed with a cancel routine set");
    while (irp->CurrentLocation <= irp->StackCount) {
        IO_STACK_LOCATION &location = irp->Stack[std::size_t(irp->CurrentLocation - 1)];
        irp->PendingReturned = (location.Control & SL_PENDING_RETURNED) != 0;
        const IO_COMPLETION_ROUTINE routine = location.CompletionRoutine;
        void *const context = location.Context;
        const bool invoke = routine && Invokes(location, irp);
        ++irp->CurrentLocation;
        // A location's routine was set by the driver one location above, so the routine is called
        // with that driver's device; above the top location it gets null.
        DEVICE_OBJECT *upper = irp->CurrentLocation <= irp->StackCount
            ? irp->Stack[std::size_t(irp->CurrentLocation - 1)].DeviceObject
            : nullptr;
        if (invoke) {
            // The routine keeps the request: no further routines run, and neither the status block
            // nor the callback or event is reached.
            if (routine(upper, irp, context) == STATUS_MORE_PROCESSING_REQUIRED)
                return;
        } else if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount) {
            // Passes a pending return up to the next driver's location when no routine is there to
            // take it.
            IoMarkIrpPending(irp);
        }
    }
    if (irp->UserIosb)
        *irp->UserIosb = irp->IoStatus;
    if (irp->UserCompletion) {
        // The owner may free the request inside its completion.
        const auto completion = std::move(irp->UserCompletion);
        completion(irp);
        return;
    }
    if (irp->UserEvent)
        KeSetEvent(irp->UserEvent);
}

DRIVER_CANCEL IoSetCancelRoutine(IRP *irp, DRIVER_CANCEL routine)
{
    // Returns the previous routine, so a driver that clears its routine and gets null back knows
    // IoCancelIrp has taken it.
    return irp->CancelRoutine.exchange(routine);
}

bool IoCancelIrp(IRP *irp)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // Set before the exchange, so a driver that installs a cancel routine after this point finds
    // Cancel already true.
    irp->Cancel = true;
    const DRIVER_CANCEL routine = irp->CancelRoutine.exchange(nullptr);
    if (!routine) {
        IoReleaseCancelSpinLock(irql);
        return false;
    }
    irp->CancelIrql = irql;
    // The cancel spin lock is still held and its IRQL is left in CancelIrql; nothing here releases
    // it, so the routine has to.
    routine(IoGetCurrentIrpStackLocation(irp)->DeviceObject, irp);
    return true;
}

void IoAcquireCancelSpinLock(KIRQL *oldIrql)
{
    KeAcquireSpinLock(&g_cancelLock, oldIrql);
}

void IoReleaseCancelSpinLock(KIRQL oldIrql)
{
    KeReleaseSpinLock(&g_cancelLock, oldIrql);
}

} // namespace kwdm
