// The USB work of the driver: bulk transfers in pieces with retries after resets, the device
// reset, the interrupt polling and the configuration of the device.

#include "driver/device_extension.h"
#include "driver/log.h"
#include "machine/command_set.h"

#include "driver/kwdm/clock.h"
#include "driver/kwdm/pool.h"
#include "driver/kwdm/work_item.h"

#include <algorithm>
#include <utility>

namespace kavelusb {

namespace {

// Pool tags for the allocations in this file: KU01 for the polling URB, KU03 for the configuration
// descriptor, and KU04 for transfer and reset contexts.
constexpr ULONG TAG_KU01 = PoolTag("KU01");
constexpr ULONG TAG_KU03 = PoolTag("KU03");
constexpr ULONG TAG_KU04 = PoolTag("KU04");
// Counts failures of one piece in a row. Failures 1 to 10 each bring a reset and a retry; the 11th
// completes the request with its error. A piece that succeeds sets the count back to 0.
constexpr int kMaxConsecutiveFailures = 10;

// One per bulk request, from StartIo until the request completes. va points at the next byte of
// the caller's buffer, length counts the bytes still to move, numxfer the bytes moved, and piece
// is the size of the piece in flight. mdl is a partial MDL rebuilt for each piece, and item
// carries the retry or the deferred start.
struct TransferContext {
    URB urb;
    std::uint8_t *va = nullptr;
    std::size_t length = 0;
    MDL *mdl = nullptr;
    std::size_t numxfer = 0;
    WORK_QUEUE_ITEM item;
    IRP *Irp = nullptr;
    std::size_t piece = 0;
    std::int64_t startTime = 0;
    int failures = 0;
    DEVICE_OBJECT *fdo = nullptr;
};

// Allocated by QueueResetLocked and freed by ResetDeviceWorkItem. A pipe of 0 resets no pipe.
struct ResetContext {
    WORK_QUEUE_ITEM item;
    DEVICE_OBJECT *fdo = nullptr;
    USBD_PIPE_HANDLE pipe = 0;
    // A reset after a failed poll starts the polling again when it succeeds.
    bool fromPolling = false;
};

DEVICE_EXTENSION *Extension(DEVICE_OBJECT *fdo)
{
    return static_cast<DEVICE_EXTENSION *>(fdo->DeviceExtension);
}

// KeQuerySystemTime counts in 100-nanosecond units, so dividing by 10000 gives milliseconds:
// 25,000,000 units are 2500 ms.
long Milliseconds(std::int64_t since)
{
    return long((KeQuerySystemTime() - since) / 10000);
}

// One helper serves every client event, picked by member pointer (ErrorEvent, InputUpdate,
// MotorPaused). The pointer is read under EventLock and the event set after the release. A null
// pointer sets nothing.
void SetEventOf(DEVICE_EXTENSION *pdx, PKEVENT DEVICE_EXTENSION::*member)
{
    KIRQL oldirql;
    KeAcquireSpinLock(&pdx->EventLock, &oldirql);
    PKEVENT event = pdx->*member;
    KeReleaseSpinLock(&pdx->EventLock, oldirql);
    if (event)
        KeSetEvent(event.get());
}

bool IsDeviceGone(DEVICE_EXTENSION *pdx)
{
    // The state is read once, so both comparisons see the same value.
    const DEVSTATE state = pdx->state;
    return state == SURPRISEREMOVED || state == REMOVED;
}

void SetPollingIdle(DEVICE_EXTENSION *pdx)
{
    KIRQL oldirql;
    KeAcquireSpinLock(&pdx->PollingLock, &oldirql);
    // Cleared under the lock that StartInterruptUrb and StopInterruptUrb read the flag under.
    // PollingIdle is set afterwards, for a StopInterruptUrb that is waiting.
    pdx->PollingActive = false;
    KeReleaseSpinLock(&pdx->PollingLock, oldirql);
    KeSetEvent(&pdx->PollingIdle);
}

NTSTATUS OnInterruptComplete(DEVICE_OBJECT *, IRP *Irp, void *context);

// Sends the polling request down on `pipe`, which the caller read under PollingLock (it holds
// the remove lock for the request and marked polling active). A stop that came first ends it
// here; a stop that comes later finds the request's cancel flag, which this reuse can no
// longer clear.
NTSTATUS SubmitPoll(DEVICE_EXTENSION *pdx, USBD_PIPE_HANDLE pipe)
{
    // The URB is zeroed on each submission, so nothing from the last completion, such as its
    // status, carries over.
    URB *urb = pdx->PollingUrb;
    *urb = URB{};
    urb->UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    urb->UrbHeader.Length = sizeof(URB);
    auto &transfer = urb->UrbBulkOrInterruptTransfer;
    transfer.PipeHandle = pipe;
    transfer.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
    transfer.TransferBuffer = pdx->InterruptStatus.data();
    // The status buffer is read at the size that matches the setting StartDevice chose.
    transfer.TransferBufferLength = std::uint32_t(pdx->AlternateSetting ? machine::kInterruptStatusSizeAlternate
                                                                        : machine::kInterruptStatusSize);
    KDebug(pdx, "KAVELUSB:  - StartInterruptUrb %p size %u\r\n", static_cast<void *>(urb),
           transfer.TransferBufferLength);
    IRP *Irp = pdx->PollingIrp;
    // The polling IRP is the driver's own and goes down again and again. Reuse readies it for the
    // next trip before its stack location is filled.
    IoReuseIrp(Irp, STATUS_SUCCESS);
    IO_STACK_LOCATION *stack = IoGetNextIrpStackLocation(Irp);
    stack->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    stack->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    stack->Parameters.Others.Argument1 = urb;
    // The completion runs on success, error and cancel alike, because it decides whether polling
    // goes on and must release the remove lock every time.
    IoSetCompletionRoutine(Irp, OnInterruptComplete, pdx, true, true, true);
    KIRQL oldirql;
    KeAcquireSpinLock(&pdx->PollingLock, &oldirql);
    const bool stopping = pdx->PollingStopping;
    KeReleaseSpinLock(&pdx->PollingLock, oldirql);
    // Ending here does the completion's work: polling goes idle for the waiting stop, and the
    // remove lock the caller took is released.
    if (stopping) {
        SetPollingIdle(pdx);
        ReleaseRemoveLock(&pdx->RemoveLock);
        return STATUS_CANCELLED;
    }
    // From here on, the completion owns the remove lock and the polling state.
    return IoCallDriver(pdx->LowerDeviceObject, Irp);
}

NTSTATUS OnReadWriteComplete(DEVICE_OBJECT *fdo, IRP *Irp, void *context);

// Filled again before each trip down. The lower driver takes the URB from this stack location, and
// the completion routine receives the context.
void SetNextStack(TransferContext *ctx)
{
    IO_STACK_LOCATION *stack = IoGetNextIrpStackLocation(ctx->Irp);
    stack->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    stack->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    stack->Parameters.Others.Argument1 = &ctx->urb;
    IoSetCompletionRoutine(ctx->Irp, OnReadWriteComplete, ctx, true, true, true);
}

void FreeContext(TransferContext *ctx)
{
    // mdl is null when StartIo failed before allocating it.
    if (ctx->mdl)
        IoFreeMdl(ctx->mdl);
    PoolDelete(ctx);
}

// Ends a request the driver still holds: the next one starts, this one completes.
void FailIrp(DEVICE_OBJECT *fdo, IRP *Irp, TransferContext *ctx, NTSTATUS status)
{
    DEVICE_EXTENSION *pdx = Extension(fdo);
    KTrace(pdx, "KAVELUSB:  - Fail IRP\n");
    // The context is freed first. BulkIrp is cleared and the next queued request started before
    // this one completes. The remove lock is released last, so the device stays while the request
    // is finished.
    FreeContext(ctx);
    pdx->BulkIrp = nullptr;
    StartNextPacket(&pdx->dqReadWrite, fdo);
    CompleteRequest(Irp, status, 0);
    ReleaseRemoveLock(&pdx->RemoveLock);
}

bool ResubmitIrp(DEVICE_EXTENSION *pdx, IRP *Irp, TransferContext *ctx)
{
    // Each piece is at most MaxTransfer, so 10000 bytes at 4096 go as 4096, 4096 and 1808.
    ctx->piece = std::min<std::size_t>(ctx->length, pdx->MaxTransfer);
    // A partial MDL that has been mapped must be prepared for reuse before IoBuildPartialMdl
    // describes another range in it.
    if (ctx->mdl->Mapped)
        MmPrepareMdlForReuse(ctx->mdl);
    IoBuildPartialMdl(Irp->MdlAddress, ctx->mdl, ctx->va, ctx->piece);
    if (!MmGetSystemAddressForMdlSafe(ctx->mdl)) {
        KTrace(pdx, "KAVELUSB:  - Can't map memory for read or write\r\n");
        Irp->IoStatus.Status = STATUS_INSUFFICIENT_RESOURCES;
        return false;
    }
    ctx->startTime = KeQuerySystemTime();
    KTrace(pdx, "KAVELUSB:  - Resubmit va=%p, len %zu ctx->length %zu ctx->numxfer %zu\r\n",
           static_cast<void *>(ctx->va), ctx->piece, ctx->length, ctx->numxfer);
    ctx->urb.UrbBulkOrInterruptTransfer.TransferBufferLength = std::uint32_t(ctx->piece);
    SetNextStack(ctx);
    // The result is not needed here, since OnReadWriteComplete handles this piece's outcome,
    // whatever it is.
    IoCallDriver(pdx->LowerDeviceObject, Irp);
    return true;
}

// Holds the remove lock its queueing took until it has finished: REMOVE, which waits for the
// lock, cannot take the device stack away under the reset. A reset that runs once the device
// is gone finds it so in GetDeviceStatus and only lets the waiting work go on.
void ResetDeviceWorkItem(void *context)
{
    auto *reset = static_cast<ResetContext *>(context);
    DEVICE_OBJECT *fdo = reset->fdo;
    DEVICE_EXTENSION *pdx = Extension(fdo);
    // Copied before the context is freed below.
    const bool fromPolling = reset->fromPolling;
    const NTSTATUS status = ResetDevice(fdo, reset->pipe);
    PoolDelete(reset);
    KTrace(pdx, "KAVELUSB:  - Set ResetEvent \r\n");
    // Only a reset started by a failed poll restarts polling. StartInterruptUrb refuses if polling
    // is active again or the device no longer works.
    if (fromPolling && NT_SUCCESS(status))
        StartInterruptUrb(pdx);
    KDebug(pdx, "KAVELUSB: - Exiting ResetDeviceWorkItem\r\n");
    ReleaseRemoveLock(&pdx->RemoveLock);
    // Dropped last, matching the reference QueueResetLocked took, so fdo stays valid while its
    // extension is in use.
    ObDereferenceObject(fdo);
}

// Starts a reset of `pipe` unless one runs; called with ResetLock held. Once removal has begun
// no reset starts: the remove lock is refused and ResetEvent stays signalled.
void QueueResetLocked(DEVICE_EXTENSION *pdx, USBD_PIPE_HANDLE pipe, bool fromPolling)
{
    // This remove lock is released by ResetDeviceWorkItem when the reset ends. If it is refused,
    // nothing changes.
    if (!NT_SUCCESS(AcquireRemoveLock(&pdx->RemoveLock)))
        return;
    auto *reset = PoolNew<ResetContext>(NonPagedPool, TAG_KU04);
    if (!reset) {
        ReleaseRemoveLock(&pdx->RemoveLock);
        return;
    }
    // Cleared under ResetLock before queueing. StartIo, OnReadWriteComplete and QueueAfterReset
    // read ResetEvent under the same lock, so they see the reset as running from now until
    // ResetDevice sets the event again.
    KeClearEvent(&pdx->ResetEvent);
    reset->fdo = pdx->DeviceObject;
    reset->pipe = pipe;
    reset->fromPolling = fromPolling;
    ObReferenceObject(reset->fdo);
    ExInitializeWorkItem(&reset->item, ResetDeviceWorkItem, reset);
    // Every reset and every deferred transfer step in this file goes to the critical work queue.
    ExQueueWorkItem(&reset->item, CriticalWorkQueue);
}

// Runs once the reset that the failed piece found or started has ended (QueueAfterReset).
void ResubmitWorkItem(void *context)
{
    auto *ctx = static_cast<TransferContext *>(context);
    DEVICE_OBJECT *fdo = ctx->fdo;
    DEVICE_EXTENSION *pdx = Extension(fdo);
    KDebug(pdx, "KAVELUSB: -  Reset complete...\r\n");
    std::uint32_t portStatus = 0;
    // The device is checked before the piece is sent again. A device that is gone or cannot be
    // queried fails the request.
    if (!NT_SUCCESS(GetDeviceStatus(fdo, &portStatus))) {
        KTrace(pdx, "KAVELUSB: -  Failing ResubmitIrp GetDeviceStatus\r\n");
        FailIrp(fdo, ctx->Irp, ctx, STATUS_DELETE_PENDING);
    } else {
        KDebug(pdx, "KAVELUSB: -  Starting ResubmitIrp\r\n");
        // A failed last piece is sent again from its own start.
        if (ctx->length == 0) {
            // Example: a last piece of 1808 bytes that failed after all of them were reported
            // moved leaves length at 0. va and numxfer step back 1808 and length becomes 1808, so
            // ResubmitIrp sends the whole piece again.
            ctx->length = ctx->piece;
            ctx->va -= ctx->piece;
            ctx->numxfer -= ctx->piece;
        }
        // When bytes are still left, the retry sends only what remains, from the current va.
        if (!ResubmitIrp(pdx, ctx->Irp, ctx))
            FailIrp(fdo, ctx->Irp, ctx, STATUS_INSUFFICIENT_RESOURCES);
    }
    // Balances the reference QueueAfterReset took.
    ObDereferenceObject(fdo);
}

// Runs once the reset that StartIo found has ended (QueueAfterReset). The request holds the
// remove lock from StartIo on, so the stack stays while it waits; a device that went away
// meanwhile gets nothing more, the request fails.
void PendIoCallWorkItem(void *context)
{
    auto *ctx = static_cast<TransferContext *>(context);
    DEVICE_OBJECT *fdo = ctx->fdo;
    DEVICE_EXTENSION *pdx = Extension(fdo);
    // Only the device state is checked. The stack location StartIo filled is still in place, so
    // the IRP goes down as it is.
    if (IsDeviceGone(pdx)) {
        FailIrp(fdo, ctx->Irp, ctx, STATUS_DELETE_PENDING);
    } else {
        KDebug(pdx, "KAVELUSB: -  Starting PendIoCall\r\n");
        ctx->startTime = KeQuerySystemTime();
        IoCallDriver(pdx->LowerDeviceObject, ctx->Irp);
    }
    ObDereferenceObject(fdo);
}

// Has `routine` run for the transfer once no reset runs: queued at once when none does, else
// left to the running reset, which queues it as it ends (ResetDevice). Nothing waits for a
// reset on a worker: the reset may need that very worker, the last the system lets the host
// have. Retries and deferred starts run under the remove lock the request took in StartIo,
// which they keep until the request completes; one transfer is in progress at a time. The
// transfer's wait begins here, so `waiting` (the routine's own line) is traced here; the
// routine traces the wait's end.
void QueueAfterReset(TransferContext *ctx, WORKER_THREAD_ROUTINE routine, const char *waiting)
{
    DEVICE_EXTENSION *pdx = Extension(ctx->fdo);
    KDebug(pdx, "%s", waiting);
    // The reference keeps fdo alive until the routine has run, whether this function or
    // ResetDevice queues it.
    ObReferenceObject(ctx->fdo);
    ExInitializeWorkItem(&ctx->item, routine, ctx);
    KIRQL oldirql;
    KeAcquireSpinLock(&pdx->ResetLock, &oldirql);
    // Checked and recorded under ResetLock, which ResetDevice also takes to set ResetEvent and
    // take AfterReset. The item is therefore either queued here or handed to the ending reset, and
    // never dropped.
    const bool resetRunning = !KeReadStateEvent(&pdx->ResetEvent);
    if (resetRunning) {
        KwdmAssert(!pdx->AfterReset, "a second transfer waits for the reset");
        pdx->AfterReset = &ctx->item;
    }
    KeReleaseSpinLock(&pdx->ResetLock, oldirql);
    if (!resetRunning)
        ExQueueWorkItem(&ctx->item, CriticalWorkQueue);
}

NTSTATUS OnReadWriteComplete(DEVICE_OBJECT *fdo, IRP *Irp, void *context)
{
    auto *ctx = static_cast<TransferContext *>(context);
    DEVICE_EXTENSION *pdx = Extension(fdo);
    const bool read = ctx->urb.UrbBulkOrInterruptTransfer.TransferFlags & USBD_TRANSFER_DIRECTION_IN;
    const char *what = read ? "Read" : "Write";
    // moved is capped at the piece; after completion, TransferBufferLength holds what the lower
    // driver reports as moved. The bytes count even for a failed piece.
    const std::size_t moved = std::min<std::size_t>(ctx->urb.UrbBulkOrInterruptTransfer.TransferBufferLength,
                                                    ctx->piece);
    ctx->numxfer += moved;
    ctx->length -= moved;
    ctx->va += moved;
    NTSTATUS status = Irp->IoStatus.Status;
    const USBD_STATUS urbStatus = ctx->urb.UrbHeader.Status;

    if (!NT_SUCCESS(status)) {
        ++pdx->ErrorCount;
        ++ctx->failures;
        SetEventOf(pdx, &DEVICE_EXTENSION::ErrorEvent);
        // A cancelled piece is not retried. It falls through and completes the request with its
        // status.
        if (urbStatus == USBD_STATUS_CANCELED || status == STATUS_CANCELLED) {
            KTrace(pdx, "KAVELUSB: - Irp Cancelled ntStatus %x USBD status %X len %zu\r\n", unsigned(status),
                   unsigned(urbStatus), ctx->numxfer);
        } else if (ctx->failures <= kMaxConsecutiveFailures) {
            KIRQL oldirql;
            KeAcquireSpinLock(&pdx->ResetLock, &oldirql);
            // Read and acted on under ResetLock, so when two failures race, only one queues a
            // reset.
            const bool resetRunning = !KeReadStateEvent(&pdx->ResetEvent);
            KTrace(pdx, "KAVELUSB: - first failure with ntStatus %x USBD status %X %s va %p len %zu Time(ms) %ld\r\n",
                   unsigned(status), unsigned(urbStatus), UsbdStatusName(urbStatus), static_cast<void *>(ctx->va),
                   ctx->piece, Milliseconds(ctx->startTime));
            // The pipe the piece used is reset: a read resets the read pipe.
            if (!resetRunning)
                QueueResetLocked(pdx, ctx->urb.UrbBulkOrInterruptTransfer.PipeHandle, false);
            KeReleaseSpinLock(&pdx->ResetLock, oldirql);
            KTrace(pdx, "KAVELUSB: - %s failed with ntStatus %X USBD status %X len %zu Reset %x\r\n", what,
                   unsigned(status), unsigned(urbStatus), ctx->piece, unsigned(!resetRunning));
            // The URB will carry the next attempt; the bytes this one moved stay counted.
            QueueAfterReset(ctx, ResubmitWorkItem, "KAVELUSB: -  ResubmitWorkItem waiting for reset...\r\n");
            // The IRP stays with the driver until ResubmitWorkItem sends it again or fails it.
            return STATUS_MORE_PROCESSING_REQUIRED;
        } else {
            KTrace(pdx, "KAVELUSB: - Consective  failures with ntStatus %x USBD status %X %s len %zu Time(ms) %ld\r\n",
                   unsigned(status), unsigned(urbStatus), UsbdStatusName(urbStatus), ctx->piece,
                   Milliseconds(ctx->startTime));
        }
    } else {
        // The failure count covers one piece's failures in a row, so each success starts it over.
        ctx->failures = 0;
        if (ctx->length > 0) {
            if (ResubmitIrp(pdx, Irp, ctx))
                return STATUS_MORE_PROCESSING_REQUIRED;
            // A piece that cannot be mapped ends the request. As with any failure, Information is
            // then 0 even if earlier pieces moved.
            status = STATUS_INSUFFICIENT_RESOURCES;
        }
    }

    if (!NT_SUCCESS(status)) {
        ++(read ? pdx->ReadFailures : pdx->WriteFailures);
        KTrace(pdx, "KAVELUSB:  - %s finished with error %X urb %X len %zu\r\n", what, unsigned(status),
               unsigned(urbStatus), ctx->numxfer);
        Irp->IoStatus.Information = 0;
    } else {
        Irp->IoStatus.Information = ctx->numxfer;
        KDebug(pdx, "KAVELUSB:  %s finished len %zu with success IRQL=%x,%x\r\n", what, ctx->numxfer,
               unsigned(KeGetCurrentIrql()), 0u);
    }
    Irp->IoStatus.Status = status;
    // The driver's own state for the request is put away before the next queued request starts and
    // before the remove lock goes.
    pdx->BulkIrp = nullptr;
    FreeContext(ctx);
    StartNextPacket(&pdx->dqReadWrite, fdo);
    ReleaseRemoveLock(&pdx->RemoveLock);
    // The usual rule for a completion routine that lets completion go on: the pending mark is
    // passed up when the IRP was pending.
    if (Irp->PendingReturned)
        IoMarkIrpPending(Irp);
    // Returning the status rather than STATUS_MORE_PROCESSING_REQUIRED lets the I/O manager go on
    // completing the request.
    return status;
}

NTSTATUS OnInterruptComplete(DEVICE_OBJECT *, IRP *Irp, void *context)
{
    auto *pdx = static_cast<DEVICE_EXTENSION *>(context);
    const NTSTATUS status = Irp->IoStatus.Status;
    const USBD_STATUS urbStatus = pdx->PollingUrb->UrbHeader.Status;
    KIRQL oldirql;
    // The stop flag, the pipe and the decision to re-arm are all taken under one hold of
    // PollingLock, the lock StartDevice and StopDevice write the pipe under.
    KeAcquireSpinLock(&pdx->PollingLock, &oldirql);
    const bool stopping = pdx->PollingStopping;
    const USBD_PIPE_HANDLE pipe = pdx->hInterruptPipe;
    // A poll that is re-armed stays active throughout, so a stop always finds it.
    const bool rearm = NT_SUCCESS(status) && !stopping && pdx->state == WORKING && pipe && pdx->OpenCount > 0;
    if (!rearm)
        pdx->PollingActive = false;
    KeReleaseSpinLock(&pdx->PollingLock, oldirql);

    if (!NT_SUCCESS(status)) {
        KTrace(pdx, "KAVELUSB:  - Interrupt polling IRP %p failed - %X (USBD status %X) %x IRQ %x\r\n",
               static_cast<void *>(Irp), unsigned(status), unsigned(urbStatus), 0u, unsigned(KeGetCurrentIrql()));
        // A cancel or a stop ends polling quietly. Any other failure resets the pipe with
        // fromPolling set, so the reset restarts polling once it succeeds.
        if (status == STATUS_CANCELLED || stopping) {
            KTrace(pdx, "KAVELUSB:  -Interrupt cancelled - ntStatus %X (USBD status %X) return CANCELLED \r\n",
                   unsigned(status), unsigned(urbStatus));
        } else {
            KeAcquireSpinLock(&pdx->ResetLock, &oldirql);
            // A reset starts only when none is running. Otherwise this failure does not restart
            // polling.
            if (KeReadStateEvent(&pdx->ResetEvent)) {
                KTrace(pdx, "KAVELUSB:  -Interrupt failed - ntStatus %X (USBD status %X) reseting \r\n",
                       unsigned(status), unsigned(urbStatus));
                QueueResetLocked(pdx, pipe, true);
            }
            KeReleaseSpinLock(&pdx->ResetLock, oldirql);
        }
    } else {
        // The first two bytes of the status, read little-endian, hold the flag bits. Each set flag
        // sets its client event, and both may be set at once.
        const std::uint16_t flags = machine::le::GetU16(pdx->InterruptStatus, 0);
        KDebug(pdx, "KAVELUSB:  - Interrupt! %x IRQL = %x.%x\r\n", unsigned(flags), unsigned(KeGetCurrentIrql()), 0u);
        if (flags & machine::kInterruptInputsChanged) {
            KDebug(pdx, "KAVELUSB:  - KeSetEvent InputUpdate \r\n");
            SetEventOf(pdx, &DEVICE_EXTENSION::InputUpdate);
        }
        if (flags & machine::kInterruptMotorEvent) {
            KDebug(pdx, "KAVELUSB:  - KeSetEvent MotorPaused! %x\r\n", unsigned(flags));
            SetEventOf(pdx, &DEVICE_EXTENSION::MotorPaused);
        }
    }
    if (rearm) {
        // The next poll needs a remove lock of its own before this poll's lock is released below.
        // If the lock is refused, as during removal, polling goes idle instead.
        if (NT_SUCCESS(AcquireRemoveLock(&pdx->RemoveLock)))
            SubmitPoll(pdx, pipe);
        else
            SetPollingIdle(pdx);
    } else {
        // PollingActive was already cleared under the lock above. The event wakes a
        // StopInterruptUrb that is waiting.
        KeSetEvent(&pdx->PollingIdle);
    }
    // Releases the lock the finished poll held, on every path.
    ReleaseRemoveLock(&pdx->RemoveLock);
    // Always this value: the IRP was allocated by the driver and is reused, so completion must
    // stop here.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends one internal IOCTL and waits for it without a timeout, so its callers check for
// PASSIVE_LEVEL first.
NTSTATUS SendInternal(DEVICE_EXTENSION *pdx, std::uint32_t code, void *argument)
{
    KEVENT event(NotificationEvent, false);
    IO_STATUS_BLOCK iostatus;
    IRP *Irp = IoBuildDeviceIoControlRequest(code, pdx->LowerDeviceObject, true, &event, &iostatus);
    if (!Irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    IoGetNextIrpStackLocation(Irp)->Parameters.Others.Argument1 = argument;
    IoCallDriver(pdx->LowerDeviceObject, Irp);
    KeWaitForSingleObject(&event, std::nullopt);
    IoFreeIrp(Irp);
    return iostatus.Status;
}

} // namespace

// ---- Bulk transfers

NTSTATUS DispatchReadWrite(DEVICE_OBJECT *fdo, IRP *Irp)
{
    DEVICE_EXTENSION *pdx = Extension(fdo);
    // Marked pending before queueing, since StartIo may complete the IRP before this returns.
    IoMarkIrpPending(Irp);
    StartPacket(&pdx->dqReadWrite, fdo, Irp, CancelRequest);
    return STATUS_PENDING;
}

void StartIo(DEVICE_OBJECT *fdo, IRP *Irp)
{
    DEVICE_EXTENSION *pdx = Extension(fdo);
    // Each request holds a remove lock from here until it completes. If the lock is refused, as
    // during removal, the request fails with that status and the next one starts.
    NTSTATUS status = AcquireRemoveLock(&pdx->RemoveLock);
    if (!NT_SUCCESS(status)) {
        StartNextPacket(&pdx->dqReadWrite, fdo);
        CompleteRequest(Irp, status, 0);
        return;
    }
    const bool read = IoGetCurrentIrpStackLocation(Irp)->MajorFunction == IRP_MJ_READ;
    const USBD_PIPE_HANDLE pipe = read ? pdx->hReadPipe : pdx->hWritePipe;
    TransferContext *ctx = nullptr;
    const auto fail = [&](NTSTATUS failure) {
        if (ctx)
            FreeContext(ctx);
        StartNextPacket(&pdx->dqReadWrite, fdo);
        CompleteRequest(Irp, failure, 0);
        ReleaseRemoveLock(&pdx->RemoveLock);
    };
    if (!pipe) {
        KTrace(pdx, "KAVELUSB:  - No pipe available\r\n");
        return fail(STATUS_INSUFFICIENT_RESOURCES);
    }
    ctx = PoolNew<TransferContext>(NonPagedPool, TAG_KU04);
    if (!ctx) {
        KTrace(pdx, "KAVELUSB:  - Can't allocate memory for context structure\r\n");
        return fail(STATUS_INSUFFICIENT_RESOURCES);
    }
    const std::size_t length = Irp->MdlAddress ? MmGetMdlByteCount(Irp->MdlAddress) : 0;
    // An empty request succeeds with 0 bytes without going to the device.
    if (length == 0) {
        FreeContext(ctx);
        StartNextPacket(&pdx->dqReadWrite, fdo);
        CompleteRequest(Irp, STATUS_SUCCESS, 0);
        ReleaseRemoveLock(&pdx->RemoveLock);
        return;
    }
    ctx->piece = std::min<std::size_t>(length, pdx->MaxTransfer);
    // va is the first byte of the caller's buffer as the request's MDL describes it.
    ctx->va = static_cast<std::uint8_t *>(MmGetMdlVirtualAddress(Irp->MdlAddress)) + MmGetMdlByteOffset(Irp->MdlAddress);
    // Sized for MaxTransfer, the largest piece, so the same partial MDL serves every piece.
    ctx->mdl = IoAllocateMdl(ctx->va, pdx->MaxTransfer);
    if (!ctx->mdl) {
        KTrace(pdx, "KAVELUSB:  - Can't allocate memory for MDL\r\n");
        return fail(STATUS_INSUFFICIENT_RESOURCES);
    }
    IoBuildPartialMdl(Irp->MdlAddress, ctx->mdl, ctx->va, ctx->piece);
    if (!MmGetSystemAddressForMdlSafe(ctx->mdl)) {
        KTrace(pdx, "KAVELUSB:  - Can't map memory for read or write\r\n");
        return fail(STATUS_INSUFFICIENT_RESOURCES);
    }
    auto &transfer = ctx->urb.UrbBulkOrInterruptTransfer;
    ctx->urb.UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    ctx->urb.UrbHeader.Length = sizeof(URB);
    transfer.PipeHandle = pipe;
    transfer.TransferFlags = USBD_SHORT_TRANSFER_OK | (read ? USBD_TRANSFER_DIRECTION_IN : 0);
    transfer.TransferBufferLength = std::uint32_t(ctx->piece);
    // TransferBuffer is null because the data go through the MDL.
    transfer.TransferBuffer = nullptr;
    transfer.TransferBufferMDL = ctx->mdl;
    transfer.UrbLink = nullptr;
    ctx->length = length;
    ctx->numxfer = 0;
    ctx->Irp = Irp;
    ctx->fdo = fdo;
    SetNextStack(ctx);
    KDebug(pdx, "KAVELUSB:  StartIo IoCallDriver Irp=%p, Va = %p, Len=%zu, max=%u\r\n", static_cast<void *>(Irp),
           static_cast<void *>(ctx->va), length, pdx->MaxTransfer);
    pdx->BulkIrp = Irp;
    // The start time is taken before the piece goes down: its completion may run at once.
    ctx->startTime = KeQuerySystemTime();
    KIRQL oldirql;
    KeAcquireSpinLock(&pdx->ResetLock, &oldirql);
    // Read under ResetLock, so the check agrees with what QueueResetLocked and ResetDevice change
    // under it.
    const bool noReset = KeReadStateEvent(&pdx->ResetEvent);
    KeReleaseSpinLock(&pdx->ResetLock, oldirql);
    if (noReset)
        IoCallDriver(pdx->LowerDeviceObject, Irp);
    else
        QueueAfterReset(ctx, PendIoCallWorkItem, "KAVELUSB: -  PendIoCallWorkItem waiting for reset...\r\n");
}

// ---- Device reset

NTSTATUS GetDeviceStatus(DEVICE_OBJECT *fdo, std::uint32_t *portStatus)
{
    DEVICE_EXTENSION *pdx = Extension(fdo);
    // GetDeviceStatus, ResetPort and ResetPipe wait for the lower driver, which only works at
    // PASSIVE_LEVEL, so at any other level they refuse.
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        KTrace(pdx, "KAVELUSB: ****FAULT******* - Irql != PASSIVE_LEVEL\r\n");
        return STATUS_INVALID_PARAMETER;
    }
    // A device already gone is not asked. STATUS_DELETE_PENDING makes ResubmitWorkItem fail the
    // request.
    if (IsDeviceGone(pdx)) {
        KTrace(pdx, "KAVELUSB: GetDeviceStatus pEventDeviceRemoved \r\n");
        return STATUS_DELETE_PENDING;
    }
    *portStatus = 0;
    KTrace(pdx, "KAVELUSB:  - Get device status %x \r\n", 0u);
    const NTSTATUS status = SendInternal(pdx, IOCTL_INTERNAL_USB_GET_PORT_STATUS, portStatus);
    if (!NT_SUCCESS(status))
        KTrace(pdx, "KAVELUSB:  - Error %X trying to get status device\r\n", unsigned(status));
    else
        KDebug(pdx, "KAVELUSB:  - Get status device complete %s %s\r\n",
               (*portStatus & USBD_PORT_CONNECTED) ? "USBD_PORT_CONNECTED" : "",
               (*portStatus & USBD_PORT_ENABLED) ? "USBD_PORT_ENABLED" : "");
    return status;
}

NTSTATUS ResetDevice(DEVICE_OBJECT *fdo, USBD_PIPE_HANDLE pipe)
{
    DEVICE_EXTENSION *pdx = Extension(fdo);
    KDebug(pdx, "KAVELUSB: - Starting ResetDevice\r\n");
    std::uint32_t portStatus = 0;
    NTSTATUS status = GetDeviceStatus(fdo, &portStatus);
    // A failed query or a disconnected port stops polling and resets nothing. A successful query
    // that finds the port unconnected still gives an error status.
    if (!NT_SUCCESS(status) || !(portStatus & USBD_PORT_CONNECTED)) {
        StopInterruptUrb(pdx);
        KTrace(pdx, "KAVELUSB:  - Port not connected, Cycle port \r\n");
        if (NT_SUCCESS(status))
            status = STATUS_DEVICE_NOT_CONNECTED;
    } else {
        // A connected but disabled port is reset. Polling is stopped around the reset and started
        // again after a successful one.
        if (!(portStatus & USBD_PORT_ENABLED)) {
            KTrace(pdx, "KAVELUSB:  - Port not enabled, Reset device\r\n");
            StopInterruptUrb(pdx);
            status = ResetPort(fdo);
            if (NT_SUCCESS(status))
                StartInterruptUrb(pdx);
        }
        // The pipe reset runs only if the port steps succeeded; a pipe of 0 skips it.
        if (NT_SUCCESS(status) && pipe) {
            KTrace(pdx, "KAVELUSB:  - Pipe reset \r\n");
            status = ResetPipe(fdo, pipe);
        }
    }
    KIRQL oldirql;
    // Whatever the outcome, the reset ends here. ResetEvent is set and the waiting transfer step
    // taken under ResetLock, matching QueueAfterReset, and the step is queued after the release.
    // The step then checks the device itself.
    KeAcquireSpinLock(&pdx->ResetLock, &oldirql);
    KeSetEvent(&pdx->ResetEvent);
    WORK_QUEUE_ITEM *const waiting = std::exchange(pdx->AfterReset, nullptr);
    KeReleaseSpinLock(&pdx->ResetLock, oldirql);
    if (waiting)
        ExQueueWorkItem(waiting, CriticalWorkQueue);
    return status;
}

NTSTATUS ResetPort(DEVICE_OBJECT *fdo)
{
    DEVICE_EXTENSION *pdx = Extension(fdo);
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        KTrace(pdx, "KAVELUSB: ****FAULT******* - Irql != PASSIVE_LEVEL\r\n");
        return STATUS_INVALID_PARAMETER;
    }
    KTrace(pdx, "KAVELUSB:  - Reseting port %x \r\n", 0u);
    const NTSTATUS status = SendInternal(pdx, IOCTL_INTERNAL_USB_RESET_PORT, nullptr);
    if (!NT_SUCCESS(status))
        KTrace(pdx, "KAVELUSB:  - Error %X trying to reset port\r\n", unsigned(status));
    KTrace(pdx, "KAVELUSB:  - Reset device complete\r\n");
    return status;
}

NTSTATUS ResetPipe(DEVICE_OBJECT *fdo, USBD_PIPE_HANDLE pipe)
{
    DEVICE_EXTENSION *pdx = Extension(fdo);
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        KTrace(pdx, "KAVELUSB: ****FAULT******* - Irql != PASSIVE_LEVEL\r\n");
        return STATUS_INVALID_PARAMETER;
    }
    KTrace(pdx, "KAVELUSB:  - Reset pipe %lx\r\n", static_cast<unsigned long>(pipe));
    // Only the fields a pipe reset uses are filled. The result is SendAwaitUrb's status.
    URB urb;
    urb.UrbHeader.Function = URB_FUNCTION_RESET_PIPE;
    urb.UrbHeader.Length = sizeof(URB);
    urb.UrbPipeRequest.PipeHandle = pipe;
    const NTSTATUS status = SendAwaitUrb(pdx, &urb);
    if (!NT_SUCCESS(status))
        KTrace(pdx, "KAVELUSB:  - Error %X urbstatus %X trying to reset a pipe\r\n", unsigned(status),
               unsigned(urb.UrbHeader.Status));
    KTrace(pdx, "KAVELUSB:  - Reset Pipe complete, set ResetEvent\r\n");
    return status;
}

const char *UsbdStatusName(USBD_STATUS status)
{
    // The names are only used in traces. A value not listed gives USBD_STATUS_UNKNOWN.
    switch (status) {
    case USBD_STATUS_SUCCESS: return "USBD_STATUS_SUCCESS";
    case USBD_STATUS_PENDING: return "USBD_STATUS_PENDING";
    case USBD_STATUS_CRC: return "USBD_STATUS_CRC";
    case USBD_STATUS_BTSTUFF: return "USBD_STATUS_BTSTUFF";
    case USBD_STATUS_DATA_TOGGLE_MISMATCH: return "USBD_STATUS_DATA_TOGGLE_MISMATCH";
    case USBD_STATUS_STALL_PID: return "USBD_STATUS_STALL_PID";
    case USBD_STATUS_DEV_NOT_RESPONDING: return "USBD_STATUS_DEV_NOT_RESPONDING";
    case USBD_STATUS_PID_CHECK_FAILURE: return "USBD_STATUS_PID_CHECK_FAILURE";
    case USBD_STATUS_UNEXPECTED_PID: return "USBD_STATUS_UNEXPECTED_PID";
    case USBD_STATUS_DATA_OVERRUN: return "USBD_STATUS_DATA_OVERRUN";
    case USBD_STATUS_DATA_UNDERRUN: return "USBD_STATUS_DATA_UNDERRUN";
    case USBD_STATUS_BUFFER_OVERRUN: return "USBD_STATUS_BUFFER_OVERRUN";
    case USBD_STATUS_BUFFER_UNDERRUN: return "USBD_STATUS_BUFFER_UNDERRUN";
    case USBD_STATUS_NOT_ACCESSED: return "USBD_STATUS_NOT_ACCESSED";
    case USBD_STATUS_FIFO: return "USBD_STATUS_FIFO";
    case USBD_STATUS_ENDPOINT_HALTED: return "USBD_STATUS_ENDPOINT_HALTED";
    case USBD_STATUS_NO_MEMORY: return "USBD_STATUS_NO_MEMORY";
    case USBD_STATUS_INVALID_URB_FUNCTION: return "USBD_STATUS_INVALID_URB_FUNCTION";
    case USBD_STATUS_INVALID_PARAMETER: return "USBD_STATUS_INVALID_PARAMETER";
    case USBD_STATUS_ERROR_BUSY: return "USBD_STATUS_ERROR_BUSY";
    case USBD_STATUS_REQUEST_FAILED: return "USBD_STATUS_REQUEST_FAILED";
    case USBD_STATUS_INVALID_PIPE_HANDLE: return "USBD_STATUS_INVALID_PIPE_HANDLE";
    case USBD_STATUS_NO_BANDWIDTH: return "USBD_STATUS_NO_BANDWIDTH";
    case USBD_STATUS_INTERNAL_HC_ERROR: return "USBD_STATUS_INTERNAL_HC_ERROR";
    case USBD_STATUS_ERROR_SHORT_TRANSFER: return "USBD_STATUS_ERROR_SHORT_TRANSFER";
    case USBD_STATUS_BAD_START_FRAME: return "USBD_STATUS_BAD_START_FRAME";
    case USBD_STATUS_ISOCH_REQUEST_FAILED: return "USBD_STATUS_ISOCH_REQUEST_FAILED";
    case USBD_STATUS_FRAME_CONTROL_OWNED: return "USBD_STATUS_FRAME_CONTROL_OWNED";
    case USBD_STATUS_FRAME_CONTROL_NOT_OWNED: return "USBD_STATUS_FRAME_CONTROL_NOT_OWNED";
    case USBD_STATUS_NOT_SUPPORTED: return "USBD_STATUS_NOT_SUPPORTED";
    case USBD_STATUS_INVALID_CONFIGURATION_DESCRIPTOR: return "USBD_STATUS_INAVLID_CONFIGURATION_DESCRIPTOR";
    case USBD_STATUS_INSUFFICIENT_RESOURCES: return "USBD_STATUS_INSUFFICIENT_RESOURCES";
    case USBD_STATUS_SET_CONFIG_FAILED: return "USBD_STATUS_SET_CONFIG_FAILED";
    case USBD_STATUS_BUFFER_TOO_SMALL: return "USBD_STATUS_BUFFER_TOO_SMALL";
    case USBD_STATUS_INTERFACE_NOT_FOUND: return "USBD_STATUS_INTERFACE_NOT_FOUND";
    case USBD_STATUS_INVALID_PIPE_FLAGS: return "USBD_STATUS_INAVLID_PIPE_FLAGS";
    case USBD_STATUS_TIMEOUT: return "USBD_STATUS_TIMEOUT";
    case USBD_STATUS_DEVICE_GONE: return "USBD_STATUS_DEVICE_GONE";
    case USBD_STATUS_STATUS_NOT_MAPPED: return "USBD_STATUS_STATUS_NOT_MAPPED";
    case USBD_STATUS_CANCELED: return "USBD_STATUS_CANCELED";
    case USBD_STATUS_ISO_NOT_ACCESSED_BY_HW: return "USBD_STATUS_ISO_NOT_ACCESSED_BY_HW";
    case USBD_STATUS_ISO_TD_ERROR: return "USBD_STATUS_ISO_TD_ERROR";
    case USBD_STATUS_ISO_NA_LATE_USBPORT: return "USBD_STATUS_ISO_NA_LATE_USBPORT";
    case USBD_STATUS_ISO_NOT_ACCESSED_LATE: return "USBD_STATUS_ISO_NOT_ACCESSED_LATE";
    default: return "USBD_STATUS_UNKNOWN";
    }
}

// ---- Interrupt polling

NTSTATUS CreateInterruptUrb(DEVICE_OBJECT *fdo)
{
    DEVICE_EXTENSION *pdx = Extension(fdo);
    // Sized for the lower stack, since the IRP goes down that stack on every poll.
    pdx->PollingIrp = IoAllocateIrp(pdx->LowerDeviceObject->StackSize);
    if (!pdx->PollingIrp) {
        KTrace(pdx, "KAVELUSB:  - Unable to create IRP for interrupt polling\r\n");
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    pdx->PollingUrb = PoolNew<URB>(NonPagedPool, TAG_KU01);
    if (!pdx->PollingUrb) {
        KTrace(pdx, "KAVELUSB:  - Unable to allocate interrupt polling URB\r\n");
        // The IRP is freed again so that the IRP and the URB exist together or not at all.
        // StartInterruptUrb refuses unless both exist.
        IoFreeIrp(pdx->PollingIrp);
        pdx->PollingIrp = nullptr;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return STATUS_SUCCESS;
}

void DeleteInterruptUrb(DEVICE_OBJECT *fdo)
{
    DEVICE_EXTENSION *pdx = Extension(fdo);
    KDebug(pdx, "KAVELUSB:  - Enter DeleteInterruptUrb\r\n");
    if (pdx->PollingIrp)
        IoFreeIrp(pdx->PollingIrp);
    PoolDelete(pdx->PollingUrb);
    // The pointers are cleared so that a later StartInterruptUrb refuses instead of using freed
    // memory.
    pdx->PollingIrp = nullptr;
    pdx->PollingUrb = nullptr;
    KTrace(pdx, "KAVELUSB:  - Exit DeleteInterruptUrb\r\n");
}

// Polling runs only while the device works with a configured interrupt pipe and the program
// has it open.
NTSTATUS StartInterruptUrb(DEVICE_EXTENSION *pdx)
{
    KIRQL oldirql;
    KeAcquireSpinLock(&pdx->PollingLock, &oldirql);
    // A second start while a poll is out gets STATUS_DEVICE_BUSY. The re-arm in the completion
    // does not go through here.
    if (pdx->PollingActive) {
        KeReleaseSpinLock(&pdx->PollingLock, oldirql);
        return STATUS_DEVICE_BUSY;
    }
    if (!pdx->PollingIrp || !pdx->PollingUrb) {
        KeReleaseSpinLock(&pdx->PollingLock, oldirql);
        return STATUS_INVALID_PARAMETER;
    }
    const USBD_PIPE_HANDLE pipe = pdx->hInterruptPipe;
    // The same conditions the completion checks before re-arming.
    if (pdx->state != WORKING || !pipe || pdx->OpenCount == 0) {
        KeReleaseSpinLock(&pdx->PollingLock, oldirql);
        return STATUS_INVALID_DEVICE_STATE;
    }
    // Taken for the poll about to go down, and released by its completion, or by SubmitPoll when a
    // stop came first.
    const NTSTATUS status = AcquireRemoveLock(&pdx->RemoveLock);
    if (!NT_SUCCESS(status)) {
        KeReleaseSpinLock(&pdx->PollingLock, oldirql);
        return status;
    }
    pdx->PollingActive = true;
    pdx->PollingStopping = false;
    // Cleared under the lock together with PollingActive, so any StopInterruptUrb from now on
    // waits for this poll to end.
    KeClearEvent(&pdx->PollingIdle);
    KeReleaseSpinLock(&pdx->PollingLock, oldirql);
    return SubmitPoll(pdx, pipe);
}

// Cancels the outstanding poll and waits until its completion has run, so a completion can
// neither re-arm the poll nor touch the request after this returns.
void StopInterruptUrb(DEVICE_EXTENSION *pdx)
{
    KDebug(pdx, "KAVELUSB:  - Enter StopInterruptUrb %p\r\n", static_cast<void *>(pdx->PollingIrp));
    KIRQL oldirql;
    KeAcquireSpinLock(&pdx->PollingLock, &oldirql);
    // When polling is inactive, there is nothing to cancel or wait for.
    const bool active = pdx->PollingActive;
    if (active)
        pdx->PollingStopping = true;
    KeReleaseSpinLock(&pdx->PollingLock, oldirql);
    if (active) {
        KTrace(pdx, "KAVELUSB:  - Call IoCancelIrp %p\r\n", static_cast<void *>(pdx->PollingIrp));
        // The cancel may come before SubmitPoll has sent the IRP. SubmitPoll's own check of
        // PollingStopping covers that case.
        IoCancelIrp(pdx->PollingIrp);
        // Waits without a timeout, so the caller must be at PASSIVE_LEVEL.
        KeWaitForSingleObject(&pdx->PollingIdle, std::nullopt);
        KTrace(pdx, "KAVELUSB:  - Return IoCancelIrp\r\n");
    }
    KTrace(pdx, "KAVELUSB:  - Exit StopInterruptUrb\r\n");
}

// ---- Configuration

NTSTATUS StartDevice(DEVICE_OBJECT *fdo)
{
    DEVICE_EXTENSION *pdx = Extension(fdo);
    KDebug(pdx, "KAVELUSB:  - StartDevice  \r\n");
    URB urb;
    // The device descriptor is kept in dd.
    UsbBuildGetDescriptorRequest(&urb, USB_DEVICE_DESCRIPTOR_TYPE, 0, pdx->dd.data(), std::uint32_t(pdx->dd.size()));
    NTSTATUS status = SendAwaitUrb(pdx, &urb);
    if (!NT_SUCCESS(status)) {
        KTrace(pdx, "KAVELUSB:  - Error %X trying to read device descriptor\r\n", unsigned(status));
        return status;
    }
    std::uint8_t head[USB_CONFIGURATION_DESCRIPTOR_SIZE] = {};
    // The first read fetches only the fixed header, to learn the total length of the
    // configuration.
    UsbBuildGetDescriptorRequest(&urb, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, head, sizeof head);
    status = SendAwaitUrb(pdx, &urb);
    if (!NT_SUCCESS(status)) {
        KTrace(pdx, "KAVELUSB:  - Error %X trying to read configuration descriptor 1\r\n", unsigned(status));
        return status;
    }
    const std::uint16_t size = ConfigurationTotalLength(head);
    // A total shorter than the header cannot hold a configuration and is treated as no device.
    if (size < USB_CONFIGURATION_DESCRIPTOR_SIZE)
        return STATUS_DEVICE_NOT_CONNECTED;
    auto *pcd = static_cast<std::uint8_t *>(ExAllocatePoolWithTag(NonPagedPool, size, TAG_KU03));
    if (!pcd) {
        KTrace(pdx, "KAVELUSB:  - Unable to allocate %X bytes for configuration descriptor\r\n", unsigned(size));
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    URB *selurb = nullptr;
    const auto fail = [&](NTSTATUS failure) {
        ExFreePool(pcd);
        PoolDelete(selurb);
        return failure;
    };
    UsbBuildGetDescriptorRequest(&urb, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, pcd, size);
    status = SendAwaitUrb(pdx, &urb);
    // The full read must return the whole length: for a total of 39, fewer than 39 bytes back also
    // fails.
    if (!NT_SUCCESS(status) || urb.UrbControlDescriptorRequest.TransferBufferLength < size) {
        KTrace(pdx, "KAVELUSB:  - Error %X trying to read configuration descriptor 2 size %d \r\n", unsigned(status),
               int(size));
        return fail(NT_SUCCESS(status) ? STATUS_DEVICE_NOT_CONNECTED : status);
    }
    // Interface 0 in alternate setting 1 is looked for first. AlternateSetting records whether it
    // was found, which decides the polling buffer's size; when it is missing, any setting of
    // interface 0 is taken.
    const std::uint8_t *pid = USBD_ParseConfigurationDescriptorEx(pcd, pcd, 0, 1);
    KTrace(pdx, "KAVELUSB:  - Interface found 1 %p \r\n", static_cast<const void *>(pid));
    pdx->AlternateSetting = pid != nullptr;
    if (!pid)
        pid = USBD_ParseConfigurationDescriptorEx(pcd, pcd, 0, -1);
    // Without interface 0 the device has none of the pipes the driver works with.
    if (!pid) {
        KTrace(pdx, "KAVELUSB:  - Unable to create configuration request\r\n");
        return fail(STATUS_DEVICE_CONFIGURATION_ERROR);
    }
    selurb = USBD_CreateConfigurationRequestEx(pcd, pid);
    if (!selurb) {
        KTrace(pdx, "KAVELUSB:  - Unable to create configuration request\r\n");
        return fail(STATUS_INSUFFICIENT_RESOURCES);
    }
    auto &interface = selurb->UrbSelectConfiguration.Interface;
    KDebug(pdx, "KAVELUSB:  - %d found endpoints\r\n", int(interface.Pipes.size()));
    int control = -1, interrupt = -1, write = -1, write2 = -1, readPipe = -1;
    for (std::size_t i = 0; i < interface.Pipes.size(); ++i) {
        const USBD_PIPE_INFORMATION &pipe = interface.Pipes[i];
        // Bit 0x80 of the endpoint address marks an IN endpoint, toward the host.
        const bool in = pipe.EndpointAddress & 0x80;
        const int index = int(i);
        // For control, interrupt IN and bulk IN, the last pipe of its kind in the list is the one
        // kept.
        if (pipe.PipeType == UsbdPipeTypeControl) {
            KDebug(pdx, "KAVELUSB:  - Endpoint %x is Control\r\n", unsigned(pipe.EndpointAddress));
            control = index;
        } else if (pipe.PipeType == UsbdPipeTypeInterrupt && in) {
            KDebug(pdx, "KAVELUSB:  - Endpoint %x is Interupt\r\n", unsigned(pipe.EndpointAddress));
            interrupt = index;
        } else if (pipe.PipeType == UsbdPipeTypeBulk && !in) {
            KDebug(pdx, "KAVELUSB:  - Endpoint %x is Write Len %d\r\n", unsigned(pipe.EndpointAddress),
                   int(pipe.MaximumPacketSize));
            if (write < 0 || write == 0)
                write = index;
            else
                write2 = index;
        } else if (pipe.PipeType == UsbdPipeTypeBulk && in) {
            KDebug(pdx, "KAVELUSB:  - Endpoint %x is Read\r\n", unsigned(pipe.EndpointAddress));
            readPipe = index;
        } else {
            KTrace(pdx, "KAVELUSB:  -  Unknown Endpoint %x Attr %x Packet Size %d \r\n",
                   unsigned(pipe.EndpointAddress), unsigned(pipe.PipeType), int(pipe.MaximumPacketSize));
        }
    }
    // The handles are read only after the select succeeds, because that request fills them in.
    status = SendAwaitUrb(pdx, selurb);
    if (!NT_SUCCESS(status)) {
        KTrace(pdx, "KAVELUSB:  - Error %X trying to select configuration\r\n", unsigned(status));
        return fail(status);
    }
    // A kind the interface lacks gets handle 0, which StartIo treats as no pipe.
    const auto handle = [&](int index) { return index < 0 ? USBD_PIPE_HANDLE(0) : interface.Pipes[std::size_t(index)].PipeHandle; };
    pdx->hconfig = selurb->UrbSelectConfiguration.ConfigurationHandle;
    pdx->hControlPipe = handle(control);
    KIRQL oldirql;
    // Written under PollingLock because StartInterruptUrb and the poll completion read the
    // interrupt pipe under that lock.
    KeAcquireSpinLock(&pdx->PollingLock, &oldirql);
    pdx->hInterruptPipe = handle(interrupt);
    KeReleaseSpinLock(&pdx->PollingLock, oldirql);
    pdx->hWritePipe = handle(write);
    pdx->hWritePipe2 = handle(write2);
    pdx->hReadPipe = handle(readPipe);
    // The full descriptor stays with the extension until StopDevice frees it; the select request
    // is freed now.
    pdx->pcd = pcd;
    // The largest piece a bulk transfer sends at once.
    pdx->MaxTransfer = 4096;
    PoolDelete(selurb);
    return STATUS_SUCCESS;
}

void StopDevice(DEVICE_EXTENSION *pdx, bool deconfigure)
{
    KDebug(pdx, "KAVELUSB:  - Enter StopDevice %x\r\n", unsigned(deconfigure));
    // Without its pipe the polling cannot start again, not even from a reset still running.
    KIRQL oldirql;
    KeAcquireSpinLock(&pdx->PollingLock, &oldirql);
    pdx->hInterruptPipe = 0;
    KeReleaseSpinLock(&pdx->PollingLock, oldirql);
    // Waits for the outstanding poll's completion, so StopDevice must run at PASSIVE_LEVEL.
    StopInterruptUrb(pdx);
    if (deconfigure) {
        URB urb;
        // Selecting a null configuration descriptor unconfigures the device.
        urb.UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
        urb.UrbHeader.Length = sizeof(URB);
        urb.UrbSelectConfiguration.ConfigurationDescriptor = nullptr;
        const NTSTATUS status = SendAwaitUrb(pdx, &urb);
        if (!NT_SUCCESS(status))
            KTrace(pdx, "KAVELUSB:  - Error %X trying to deconfigure device\r\n", unsigned(status));
    }
    // Freed once: the pointer goes with the memory.
    if (pdx->pcd) {
        ExFreePool(pdx->pcd);
        pdx->pcd = nullptr;
    }
    pdx->hconfig = 0;
    // With the pipe handles at 0, StartIo fails later requests with STATUS_INSUFFICIENT_RESOURCES.
    pdx->hWritePipe = pdx->hWritePipe2 = pdx->hReadPipe = pdx->hControlPipe = 0;
    KTrace(pdx, "KAVELUSB:  - Exit StopDevice %x\r\n", unsigned(deconfigure));
}

} // namespace kavelusb
