#pragma once

// Work items: routines run at PASSIVE_LEVEL on the system's worker threads. A work item starts
// on an idle worker or a new one, up to a bound; beyond it, or when the system refuses another
// thread, it waits for the first worker that comes free. Work items start in the order queued,
// so one may wait for another queued before it. Workers idle for a while end, but one stays.
// Queueing is allowed at any level up to DISPATCH_LEVEL and never fails. ExWaitForWorkItems
// blocks until no item is queued or running (tests and shutdown use it; never call it from a
// work item).

namespace kwdm {

using WORKER_THREAD_ROUTINE = void (*)(void *parameter);

struct WORK_QUEUE_ITEM {
    WORKER_THREAD_ROUTINE WorkerRoutine = nullptr;
    void *Parameter = nullptr;
};

enum WORK_QUEUE_TYPE { CriticalWorkQueue, DelayedWorkQueue };

// Starts the worker that stays, ahead of the first work item (a host at its start, before it
// runs into any limit on its threads); without it, the first work item starts it.
void ExInitializeWorkerThreads();
void ExInitializeWorkItem(WORK_QUEUE_ITEM *item, WORKER_THREAD_ROUTINE routine, void *parameter);
void ExQueueWorkItem(WORK_QUEUE_ITEM *item, WORK_QUEUE_TYPE queue);
void ExWaitForWorkItems();

} // namespace kwdm
