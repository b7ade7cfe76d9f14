#pragma once

// The read/write request queue of a device: one request in progress at a time (handed to the
// start routine at DISPATCH_LEVEL with the queue lock released), the others waiting in order and
// cancellable while they wait. Plug and Play stalls the queue around stops and removals and
// aborts it when the device goes away.

#include "driver/kwdm/event.h"
#include "driver/kwdm/irp.h"
#include "driver/kwdm/spin_lock.h"

#include <atomic>
#include <deque>

namespace kavelusb {

using namespace kwdm;

using PDRIVER_STARTIO = void (*)(DEVICE_OBJECT *device, IRP *irp);

struct DEVQUEUE {
    // The waiting requests and the abort status are guarded by `lock`.
    std::deque<IRP *> head;
    KSPIN_LOCK lock;
    PDRIVER_STARTIO StartIo = nullptr;
    std::atomic<int> stallcount{1};
    IRP *CurrentIrp = nullptr;
    KEVENT evStop;
    NTSTATUS abortstatus = STATUS_SUCCESS;
};

void InitializeQueue(DEVQUEUE *pdq, PDRIVER_STARTIO StartIo);
void StartPacket(DEVQUEUE *pdq, DEVICE_OBJECT *fdo, IRP *Irp, DRIVER_CANCEL cancel);
IRP *StartNextPacket(DEVQUEUE *pdq, DEVICE_OBJECT *fdo);
void StallRequests(DEVQUEUE *pdq);
void RestartRequests(DEVQUEUE *pdq, DEVICE_OBJECT *fdo);
void WaitForCurrentIrp(DEVQUEUE *pdq);
void AbortRequests(DEVQUEUE *pdq, NTSTATUS status);
void AllowRequests(DEVQUEUE *pdq);
// Completes the waiting requests of `fop` (all with null) with `status`.
void CleanupRequests(DEVQUEUE *pdq, FILE_OBJECT *fop, NTSTATUS status);
// The cancel routine of waiting requests.
void CancelRequest(DEVICE_OBJECT *fdo, IRP *Irp);

} // namespace kavelusb
