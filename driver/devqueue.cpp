/*
 * Serializes one device's read/write requests. StartPacket either hands a request straight to the
 * start routine or parks it in `head` with a cancel routine armed, and StartNextPacket, called
 * when the current request finishes, starts the next waiting one. The stall count gates starting:
 * it begins at 1, so nothing starts until RestartRequests brings it to 0, and StallRequests with
 * WaitForCurrentIrp let Plug and Play drain the queue. A nonzero abort status fails new requests
 * at once, while AbortRequests and CleanupRequests complete the waiting ones. Changes to the list
 * and the current request are made under `lock`.
 */
#include "driver/devqueue.h"

#include "driver/log.h"

#include <algorithm>
#include <vector>

namespace kavelusb {

namespace {

// Completes with no bytes transferred; used for cancelled, aborted and cleaned-up requests.
void CompleteWith(IRP *Irp, NTSTATUS status)
{
    Irp->IoStatus.Status = status;
    Irp->IoStatus.Information = 0;
    IoCompleteRequest(Irp);
}

// StartPacket stores the queue in DriverContext[0] before arming the cancel routine, so
// CancelRequest can find its queue here.
DEVQUEUE *QueueOf(IRP *Irp)
{
    return static_cast<DEVQUEUE *>(Irp->DriverContext[0]);
}

// Takes the first waiting request that is not being cancelled off the list; null when none.
// Called with the queue lock held.
IRP *TakeNext(DEVQUEUE *pdq)
{
    while (!pdq->head.empty()) {
        IRP *Irp = pdq->head.front();
        pdq->head.pop_front();
        // A successful clear means no cancel routine can run any more, so the request now belongs
        // to the caller.
        if (IoSetCancelRoutine(Irp, nullptr))
            return Irp;
        // Being cancelled: its cancel routine completes it once it gets the lock.
        Irp->DriverContext[1] = nullptr;
    }
    return nullptr;
}

// Called with the lock held at raised IRQL. The lock is dropped without lowering IRQL, so the
// start routine runs at DISPATCH_LEVEL, and the caller's IRQL is restored only after it returns.
void StartLocked(DEVQUEUE *pdq, DEVICE_OBJECT *fdo, IRP *Irp, KIRQL oldirql)
{
    pdq->CurrentIrp = Irp;
    KeReleaseSpinLockFromDpcLevel(&pdq->lock);
    pdq->StartIo(fdo, Irp);
    KeLowerIrql(oldirql);
}

// The abort status is read and written under the queue lock, like the list it guards.
void SetAbortStatus(DEVQUEUE *pdq, NTSTATUS status)
{
    KIRQL oldirql;
    KeAcquireSpinLock(&pdq->lock, &oldirql);
    pdq->abortstatus = status;
    KeReleaseSpinLock(&pdq->lock, oldirql);
}

} // namespace

void InitializeQueue(DEVQUEUE *pdq, PDRIVER_STARTIO StartIo)
{
    pdq->head.clear();
    KeInitializeSpinLock(&pdq->lock);
    pdq->StartIo = StartIo;
    // Starts stalled: requests queue up until a RestartRequests brings the count to zero.
    pdq->stallcount = 1;
    pdq->CurrentIrp = nullptr;
    KeInitializeEvent(&pdq->evStop, NotificationEvent, false);
    pdq->abortstatus = STATUS_SUCCESS;
}

void CancelRequest(DEVICE_OBJECT *, IRP *Irp)
{
    DEVQUEUE *pdq = QueueOf(Irp);
    // The global cancel lock is released first. The request is then removed under the queue lock,
    // and erase does nothing if TakeNext or CleanupRequests already popped it.
    IoReleaseCancelSpinLock(Irp->CancelIrql);
    KIRQL oldirql;
    KeAcquireSpinLock(&pdq->lock, &oldirql);
    std::erase(pdq->head, Irp);
    KeReleaseSpinLock(&pdq->lock, oldirql);
    CompleteWith(Irp, STATUS_CANCELLED);
}

void StartPacket(DEVQUEUE *pdq, DEVICE_OBJECT *fdo, IRP *Irp, DRIVER_CANCEL cancel)
{
    KIRQL oldirql;
    KeAcquireSpinLock(&pdq->lock, &oldirql);
    KwdmAssert(Irp->CancelRoutine.load() == nullptr, "queued request already has a cancel routine");
    const NTSTATUS abortstatus = pdq->abortstatus;
    // A nonzero abort status, set by AbortRequests, fails new requests at once with that status.
    if (abortstatus) {
        KeReleaseSpinLock(&pdq->lock, oldirql);
        CompleteWith(Irp, abortstatus);
        return;
    }
    if (pdq->CurrentIrp == nullptr && pdq->stallcount == 0) {
        StartLocked(pdq, fdo, Irp, oldirql);
        return;
    }
    Irp->DriverContext[0] = pdq;
    IoSetCancelRoutine(Irp, cancel);
    // Rechecking Cancel after arming covers a request cancelled before the routine was set. If the
    // routine can still be cleared, this code completes the request; otherwise CancelRequest will.
    if (Irp->Cancel && IoSetCancelRoutine(Irp, nullptr)) {
        KeReleaseSpinLock(&pdq->lock, oldirql);
        CompleteWith(Irp, STATUS_CANCELLED);
        return;
    }
    pdq->head.push_back(Irp);
    KeReleaseSpinLock(&pdq->lock, oldirql);
}

IRP *StartNextPacket(DEVQUEUE *pdq, DEVICE_OBJECT *fdo)
{
    KIRQL oldirql;
    KeAcquireSpinLock(&pdq->lock, &oldirql);
    IRP *CurrentIrp = pdq->CurrentIrp;
    pdq->CurrentIrp = nullptr;
    // Wakes WaitForCurrentIrp, since the request in progress has finished.
    if (CurrentIrp)
        KeSetEvent(&pdq->evStop);
    if (pdq->stallcount == 0 && pdq->abortstatus == STATUS_SUCCESS) {
        if (IRP *Irp = TakeNext(pdq)) {
            StartLocked(pdq, fdo, Irp, oldirql);
            return CurrentIrp;
        }
    }
    KeReleaseSpinLock(&pdq->lock, oldirql);
    return CurrentIrp;
}

void StallRequests(DEVQUEUE *pdq)
{
    ++pdq->stallcount;
}

void RestartRequests(DEVQUEUE *pdq, DEVICE_OBJECT *fdo)
{
    KIRQL oldirql;
    KeAcquireSpinLock(&pdq->lock, &oldirql);
    // Each StallRequests needs one matching RestartRequests; for example, two stalls need two
    // restarts. A busy queue moves on later through StartNextPacket instead.
    if (--pdq->stallcount > 0 || pdq->CurrentIrp) {
        KeReleaseSpinLock(&pdq->lock, oldirql);
        return;
    }
    if (pdq->abortstatus == STATUS_SUCCESS) {
        if (IRP *Irp = TakeNext(pdq)) {
            StartLocked(pdq, fdo, Irp, oldirql);
            return;
        }
    }
    KeReleaseSpinLock(&pdq->lock, oldirql);
}

void WaitForCurrentIrp(DEVQUEUE *pdq)
{
    // Cleared before CurrentIrp is checked, so a completion signalled between the check and the
    // wait is not missed.
    KeClearEvent(&pdq->evStop);
    KwdmAssert(pdq->stallcount > 0, "waiting for the current request of a running queue");
    KIRQL oldirql;
    KeAcquireSpinLock(&pdq->lock, &oldirql);
    const bool busy = pdq->CurrentIrp != nullptr;
    KeReleaseSpinLock(&pdq->lock, oldirql);
    if (busy)
        KeWaitForSingleObject(&pdq->evStop, std::nullopt);
}

void AbortRequests(DEVQUEUE *pdq, NTSTATUS status)
{
    SetAbortStatus(pdq, status);
    CleanupRequests(pdq, nullptr, status);
}

void AllowRequests(DEVQUEUE *pdq)
{
    SetAbortStatus(pdq, STATUS_SUCCESS);
}

void CleanupRequests(DEVQUEUE *pdq, FILE_OBJECT *fop, NTSTATUS status)
{
    std::vector<IRP *> cancelled;
    KIRQL oldirql;
    KeAcquireSpinLock(&pdq->lock, &oldirql);
    for (auto it = pdq->head.begin(); it != pdq->head.end();) {
        IRP *Irp = *it;
        // With a file object, only that handle's requests are taken. A request whose cancel
        // routine is already gone is being cancelled and stays for CancelRequest.
        if ((fop && Irp->OriginalFileObject != fop) || !IoSetCancelRoutine(Irp, nullptr)) {
            ++it;
            continue;
        }
        it = pdq->head.erase(it);
        cancelled.push_back(Irp);
    }
    KeReleaseSpinLock(&pdq->lock, oldirql);
    // Requests are completed only after the queue lock is released.
    for (IRP *Irp : cancelled) {
        DbgPrint("KAVELUSB:  CleanupRequests Cancel Irp=%p\r\n", static_cast<void *>(Irp));
        CompleteWith(Irp, status);
    }
}

} // namespace kavelusb
