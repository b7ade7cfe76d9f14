#include "driver/kwdm/work_item.h"

#include "driver/kwdm/irql.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kwdm {

namespace {

class WorkQueue {
public:
    ~WorkQueue()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread &worker : m_workers)
            worker.join();
    }

    void queue(WORK_QUEUE_ITEM item)
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(item);
        if (m_items.size() > std::size_t(m_idle))
            m_workers.emplace_back([this] { run(); });
        else
            m_wake.notify_one();
    }

    void waitEmpty()
    {
        std::unique_lock lock(m_mutex);
        m_empty.wait(lock, [this] { return m_items.empty() && m_running == 0; });
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_wake.wait(lock, [this] { return m_stop || !m_items.empty(); });
            --m_idle;
            if (m_items.empty())
                return;
            const WORK_QUEUE_ITEM item = m_items.front();
            m_items.pop_front();
            ++m_running;
            lock.unlock();
            item.WorkerRoutine(item.Parameter);
            KwdmAssert(KeGetCurrentIrql() == PASSIVE_LEVEL, "work item returned above PASSIVE_LEVEL");
            lock.lock();
            --m_running;
            if (m_items.empty() && m_running == 0)
                m_empty.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_empty;
    std::deque<WORK_QUEUE_ITEM> m_items;
    std::vector<std::thread> m_workers;
    int m_idle = 0;
    int m_running = 0;
    bool m_stop = false;
};

WorkQueue &Queue()
{
    static WorkQueue queue;
    return queue;
}

} // namespace

void ExInitializeWorkItem(WORK_QUEUE_ITEM *item, WORKER_THREAD_ROUTINE routine, void *parameter)
{
    item->WorkerRoutine = routine;
    item->Parameter = parameter;
}

void ExQueueWorkItem(WORK_QUEUE_ITEM *item, WORK_QUEUE_TYPE)
{
    KwdmAssert(KeGetCurrentIrql() <= DISPATCH_LEVEL, "work item queued above DISPATCH_LEVEL");
    Queue().queue(*item);
}

void ExWaitForWorkItems()
{
    Queue().waitEmpty();
}

} // namespace kwdm
