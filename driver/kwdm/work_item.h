#pragma once

// Work items: routines run at PASSIVE_LEVEL on the system's worker threads. A worker is added
// whenever every worker is busy, so a work item that waits for another one cannot starve it.
// Queueing is allowed at any level up to DISPATCH_LEVEL. ExWaitForWorkItems blocks until no
// item is queued or running (tests and shutdown use it; never call it from a work item).

namespace kwdm {

using WORKER_THREAD_ROUTINE = void (*)(void *parameter);

struct WORK_QUEUE_ITEM {
    WORKER_THREAD_ROUTINE WorkerRoutine = nullptr;
    void *Parameter = nullptr;
};

enum WORK_QUEUE_TYPE { CriticalWorkQueue, DelayedWorkQueue };

void ExInitializeWorkItem(WORK_QUEUE_ITEM *item, WORKER_THREAD_ROUTINE routine, void *parameter);
void ExQueueWorkItem(WORK_QUEUE_ITEM *item, WORK_QUEUE_TYPE queue);
void ExWaitForWorkItems();

} // namespace kwdm
