#include "driver/kwdm/work_item.h"

#include "driver/kwdm/irql.h"
#include "driver/kwdm/worker_pool.h"

#include <chrono>

namespace kwdm {

namespace {

// The work items that wait, a unit's retry or deferred start and its reset, are two per unit
// at most: a workstation's controllers never fill this.
constexpr std::size_t kMostWorkers = 64;
constexpr std::chrono::seconds kWorkerIdleTime{2};

WorkerPool &Queue()
{
    static WorkerPool pool(kMostWorkers, 1, kWorkerIdleTime);
    return pool;
}

} // namespace

void ExInitializeWorkerThreads()
{
    Queue();
}

void ExInitializeWorkItem(WORK_QUEUE_ITEM *item, WORKER_THREAD_ROUTINE routine, void *parameter)
{
    item->WorkerRoutine = routine;
    item->Parameter = parameter;
}

void ExQueueWorkItem(WORK_QUEUE_ITEM *item, WORK_QUEUE_TYPE)
{
    KwdmAssert(KeGetCurrentIrql() <= DISPATCH_LEVEL, "work item queued above DISPATCH_LEVEL");
    const WORK_QUEUE_ITEM copy = *item;
    Queue().queue([copy] {
        copy.WorkerRoutine(copy.Parameter);
        KwdmAssert(KeGetCurrentIrql() == PASSIVE_LEVEL, "work item returned above PASSIVE_LEVEL");
    });
}

void ExWaitForWorkItems()
{
    Queue().waitEmpty();
}

} // namespace kwdm
