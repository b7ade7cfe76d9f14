#include "driver/kwdm/worker_pool.h"

namespace kwdm {

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread &worker : m_workers)
        worker.join();
}

void WorkerPool::queue(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
    if (m_tasks.size() > m_idle)
        m_workers.emplace_back([this] { run(); });
    else
        m_wake.notify_one();
}

void WorkerPool::waitEmpty()
{
    std::unique_lock lock(m_mutex);
    m_empty.wait(lock, [this] { return m_tasks.empty() && m_running == 0; });
}

void WorkerPool::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
        --m_idle;
        if (m_tasks.empty())
            return;
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        ++m_running;
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
        --m_running;
        if (m_tasks.empty() && m_running == 0)
            m_empty.notify_all();
    }
}

} // namespace kwdm
