// Plug and Play: start, stop and removal requests with their cancellations, surprise removal
// and the device capabilities.

#include "driver/device_extension.h"
#include "driver/log.h"

namespace kavelusb {

namespace {

using PnpHandler = NTSTATUS (*)(DEVICE_EXTENSION *pdx, IRP *Irp);

NTSTATUS OnForwardComplete(DEVICE_OBJECT *, IRP *, void *context)
{
    KeSetEvent(static_cast<KEVENT *>(context));
    // Keeps the IRP from completing further up, so ForwardAndWait's caller still owns it after the
    // event is set and must complete it.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS HandleStartDevice(DEVICE_EXTENSION *pdx, IRP *Irp)
{
    // Lower drivers start the device first, and StartDevice runs only if they succeed.
    NTSTATUS status = ForwardAndWait(pdx, Irp);
    if (NT_SUCCESS(status))
        status = StartDevice(pdx->DeviceObject);
    if (NT_SUCCESS(status)) {
        KDebug(pdx, "KAVELUSB: - To WORKING from %s\r\n", StateName(pdx->state));
        IoSetDeviceInterfaceState(pdx->InterfaceName, true);
        // The interface is enabled and the state set to WORKING before the queue is allowed and
        // restarted, so restarted requests see a working device.
        pdx->state = WORKING;
        AllowRequests(&pdx->dqReadWrite);
        RestartRequests(&pdx->dqReadWrite, pdx->DeviceObject);
    }
    return CompleteRequest(Irp, status, 0);
}

NTSTATUS HandleQueryRemove(DEVICE_EXTENSION *pdx, IRP *Irp)
{
    // A driver that passes a PnP request down after handling it sets success first.
    Irp->IoStatus.Status = STATUS_SUCCESS;
    if (pdx->state == WORKING) {
        StallRequests(&pdx->dqReadWrite);
        // Waits out the request in progress, so none is running once removal goes ahead.
        WaitForCurrentIrp(&pdx->dqReadWrite);
        KDebug(pdx, "KAVELUSB: - To PENDINGREMOVE from %s\r\n", StateName(pdx->state));
    }
    // Kept so a cancelled removal returns the device to the state it had before, WORKING or
    // otherwise.
    pdx->prevstate = pdx->state.load();
    pdx->state = PENDINGREMOVE;
    return DefaultPnpHandler(pdx, Irp);
}

NTSTATUS HandleRemoveDevice(DEVICE_EXTENSION *pdx, IRP *Irp)
{
    Irp->IoStatus.Status = STATUS_SUCCESS;
    AbortRequests(&pdx->dqReadWrite, STATUS_DELETE_PENDING);
    if (!pdx->InterfaceName.empty()) {
        IoSetDeviceInterfaceState(pdx->InterfaceName, false);
        pdx->InterfaceName.clear();
    }
    // Read before the state becomes REMOVED, because StopDevice needs to know whether the device
    // was working.
    const bool working = pdx->state == WORKING;
    KDebug(pdx, "KAVELUSB: - To REMOVED from %s\r\n", StateName(pdx->state));
    pdx->state = REMOVED;
    StopDevice(pdx, working);
    const NTSTATUS status = DefaultPnpHandler(pdx, Irp);
    // The remove lock taken in DispatchPnp is released here, after the request is passed down, and
    // the wait lets every other holder finish before RemoveDevice runs; DispatchPnp therefore
    // skips its own release for this minor code.
    ReleaseRemoveLockAndWait(pdx, &pdx->RemoveLock);
    RemoveDevice(pdx->DeviceObject);
    return status;
}

NTSTATUS HandleCancelRemove(DEVICE_EXTENSION *pdx, IRP *Irp)
{
    Irp->IoStatus.Status = STATUS_SUCCESS;
    // Only a removal this driver accepted is cancelled here; any other cancel just passes down.
    if (pdx->state != PENDINGREMOVE)
        return DefaultPnpHandler(pdx, Irp);
    // Lower drivers undo their part first, and the state is restored only after they succeed.
    const NTSTATUS status = ForwardAndWait(pdx, Irp);
    if (!NT_SUCCESS(status)) {
        KTrace(pdx, "KAVELUSB:  - Status %8.8lX returned by PDO for IRP_MN_CANCEL_REMOVE_DEVICE",
               static_cast<unsigned long>(status));
    } else {
        pdx->state = pdx->prevstate;
        if (pdx->state == WORKING)
            RestartRequests(&pdx->dqReadWrite, pdx->DeviceObject);
    }
    return CompleteRequest(Irp, status, 0);
}

// A STOP that was not asked for first stalls the queue before aborting it, so no request is
// started on a device being deconfigured.
NTSTATUS HandleStopDevice(DEVICE_EXTENSION *pdx, IRP *Irp)
{
    Irp->IoStatus.Status = STATUS_SUCCESS;
    if (pdx->state != PENDINGSTOP) {
        KTrace(pdx, "KAVELUSB: - STOP with no previous QUERY_STOP!\r\n");
        StallRequests(&pdx->dqReadWrite);
        AbortRequests(&pdx->dqReadWrite, STATUS_DELETE_PENDING);
        WaitForCurrentIrp(&pdx->dqReadWrite);
    }
    // PENDINGSTOP still counts as working, because the query only stalled the queue and left the
    // device configured.
    const bool working = pdx->state == WORKING || pdx->state == PENDINGSTOP;
    StopDevice(pdx, working);
    KDebug(pdx, "KAVELUSB: - To STOPPED from %s\r\n", StateName(pdx->state));
    pdx->state = STOPPED;
    return DefaultPnpHandler(pdx, Irp);
}

NTSTATUS HandleQueryStop(DEVICE_EXTENSION *pdx, IRP *Irp)
{
    Irp->IoStatus.Status = STATUS_SUCCESS;
    KDebug(pdx, "KAVELUSB: Enter HandleQueryStop\r\n");
    // Only a working device stalls; in any other state the query passes down with no change.
    if (pdx->state != WORKING)
        return DefaultPnpHandler(pdx, Irp);
    StallRequests(&pdx->dqReadWrite);
    WaitForCurrentIrp(&pdx->dqReadWrite);
    pdx->state = PENDINGSTOP;
    const NTSTATUS status = DefaultPnpHandler(pdx, Irp);
    KTrace(pdx, "KAVELUSB: Exit HandleQueryStop\r\n");
    return status;
}

NTSTATUS HandleCancelStop(DEVICE_EXTENSION *pdx, IRP *Irp)
{
    Irp->IoStatus.Status = STATUS_SUCCESS;
    if (pdx->state != PENDINGSTOP)
        return DefaultPnpHandler(pdx, Irp);
    const NTSTATUS status = ForwardAndWait(pdx, Irp);
    if (!NT_SUCCESS(status)) {
        KTrace(pdx, "KAVELUSB: - Status %8.8lX returned by PDO for IRP_MN_CANCEL_STOP_DEVICE",
               static_cast<unsigned long>(status));
    } else {
        KTrace(pdx, "KAVELUSB:  - To WORKING from PENDINGSTOP\r\n");
        pdx->state = WORKING;
        RestartRequests(&pdx->dqReadWrite, pdx->DeviceObject);
    }
    return CompleteRequest(Irp, status, 0);
}

NTSTATUS HandleQueryCapabilities(DEVICE_EXTENSION *pdx, IRP *Irp)
{
    DEVICE_CAPABILITIES *pdc = IoGetCurrentIrpStackLocation(Irp)->Parameters.DeviceCapabilities.Capabilities;
    // With no capabilities structure, or a Version of 0, the request passes down untouched.
    if (!pdc || pdc->Version == 0)
        return DefaultPnpHandler(pdx, Irp);
    const NTSTATUS status = ForwardAndWait(pdx, Irp);
    if (NT_SUCCESS(status)) {
        // Set on the way back up, after the lower drivers have filled in the structure; the result
        // is then kept in the extension.
        pdc->SurpriseRemovalOK = true;
        pdx->devcaps = *pdc;
    }
    return CompleteRequest(Irp, status, 0);
}

NTSTATUS HandleSurpriseRemoval(DEVICE_EXTENSION *pdx, IRP *Irp)
{
    Irp->IoStatus.Status = STATUS_SUCCESS;
    KIRQL oldirql;
    KeAcquireSpinLock(&pdx->EventLock, &oldirql);
    // The event pointer is copied under the spin lock and signalled after the lock is released.
    const PKEVENT removed = pdx->pEventDeviceRemoved;
    KeReleaseSpinLock(&pdx->EventLock, oldirql);
    if (removed)
        KeSetEvent(removed.get());
    // Pending requests fail with STATUS_DELETE_PENDING before the state changes.
    AbortRequests(&pdx->dqReadWrite, STATUS_DELETE_PENDING);
    KDebug(pdx, "KAVELUSB: - To SURPRISEREMOVED from %s\r\n", StateName(pdx->state));
    pdx->state = SURPRISEREMOVED;
    if (!pdx->InterfaceName.empty())
        IoSetDeviceInterfaceState(pdx->InterfaceName, false);
    StopDevice(pdx, pdx->state == WORKING);
    return DefaultPnpHandler(pdx, Irp);
}

// Minor codes at or above this value bypass HandlerFor and go straight down.
constexpr int kPnpHandlers = 24;

PnpHandler HandlerFor(UCHAR minor)
{
    switch (minor) {
    case IRP_MN_START_DEVICE: return HandleStartDevice;
    case IRP_MN_QUERY_REMOVE_DEVICE: return HandleQueryRemove;
    case IRP_MN_REMOVE_DEVICE: return HandleRemoveDevice;
    case IRP_MN_CANCEL_REMOVE_DEVICE: return HandleCancelRemove;
    case IRP_MN_STOP_DEVICE: return HandleStopDevice;
    case IRP_MN_QUERY_STOP_DEVICE: return HandleQueryStop;
    case IRP_MN_CANCEL_STOP_DEVICE: return HandleCancelStop;
    case IRP_MN_QUERY_CAPABILITIES: return HandleQueryCapabilities;
    case IRP_MN_SURPRISE_REMOVAL: return HandleSurpriseRemoval;
    default: return DefaultPnpHandler;
    }
}

} // namespace

NTSTATUS DispatchPnp(DEVICE_OBJECT *fdo, IRP *Irp)
{
    auto *pdx = static_cast<DEVICE_EXTENSION *>(fdo->DeviceExtension);
    const NTSTATUS status = AcquireRemoveLock(&pdx->RemoveLock);
    if (!NT_SUCCESS(status))
        return CompleteRequest(Irp, status, 0);
    const UCHAR minor = IoGetCurrentIrpStackLocation(Irp)->MinorFunction;
    const NTSTATUS result = minor < kPnpHandlers ? HandlerFor(minor)(pdx, Irp) : DefaultPnpHandler(pdx, Irp);
    if (minor != IRP_MN_REMOVE_DEVICE)
        ReleaseRemoveLock(&pdx->RemoveLock);
    return result;
}

NTSTATUS DefaultPnpHandler(DEVICE_EXTENSION *pdx, IRP *Irp)
{
    IoSkipCurrentIrpStackLocation(Irp);
    return IoCallDriver(pdx->LowerDeviceObject, Irp);
}

NTSTATUS ForwardAndWait(DEVICE_EXTENSION *pdx, IRP *Irp)
{
    // Blocks on the event, so it may only run at PASSIVE_LEVEL.
    KwdmAssert(KeGetCurrentIrql() == PASSIVE_LEVEL, "ForwardAndWait above PASSIVE_LEVEL");
    KEVENT event(NotificationEvent, false);
    IoCopyCurrentIrpStackLocationToNext(Irp);
    // The routine is invoked on success, error and cancel alike, so the event is set however the
    // request ends.
    IoSetCompletionRoutine(Irp, OnForwardComplete, &event, true, true, true);
    IoCallDriver(pdx->LowerDeviceObject, Irp);
    KeWaitForSingleObject(&event, std::nullopt);
    return Irp->IoStatus.Status;
}

} // namespace kavelusb
