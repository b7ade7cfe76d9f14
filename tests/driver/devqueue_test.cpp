// The read/write request queue under threads: requests arrive from two threads while a third
// aborts the queue and allows it again, over and over, and the requests the queue starts
// complete on a fourth, as a bus completes them. Every request completes exactly once.

#include "driver/devqueue.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace drivertest {
namespace {

using namespace kwdm;
using kavelusb::DEVQUEUE;

// The queue's start routine hands each request to the completing thread.
class Bus {
public:
    void start(IRP *irp)
    {
        std::lock_guard lock(m_mutex);
        m_current = irp;
        m_changed.notify_all();
    }

    // Completes started requests until stop() and nothing is left in progress.
    void run(DEVQUEUE *queue)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_current || m_stop; });
            if (!m_current)
                return;
            IRP *irp = std::exchange(m_current, nullptr);
            lock.unlock();
            StartNextPacket(queue, nullptr);
            irp->IoStatus.Status = STATUS_SUCCESS;
            IoCompleteRequest(irp);
            lock.lock();
        }
    }

    void stop()
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    IRP *m_current = nullptr;
    bool m_stop = false;
};

Bus *g_bus = nullptr;

void StartOnTheBus(DEVICE_OBJECT *, IRP *irp)
{
    g_bus->start(irp);
}

TEST(DevQueueConcurrent, RequestsArrivingWhileTheQueueIsAbortedAndAllowedCompleteOnce)
{
    constexpr int kPerThread = 2000;
    Bus bus;
    g_bus = &bus;
    DEVQUEUE queue;
    kavelusb::InitializeQueue(&queue, StartOnTheBus);
    kavelusb::RestartRequests(&queue, nullptr);

    std::array<std::atomic<int>, 2 * kPerThread> completions{};
    std::array<std::atomic<NTSTATUS>, 2 * kPerThread> statuses{};
    std::atomic<int> completed{0};
    std::thread completing([&] { bus.run(&queue); });
    std::atomic<bool> producing{true};
    std::thread toggling([&] {
        while (producing) {
            kavelusb::AbortRequests(&queue, STATUS_DELETE_PENDING);
            std::this_thread::yield();
            kavelusb::AllowRequests(&queue);
        }
    });
    const auto produce = [&](int first) {
        for (int i = first; i < first + kPerThread; ++i) {
            IRP *irp = IoAllocateIrp(1);
            ASSERT_NE(irp, nullptr);
            irp->UserCompletion = [&, i](IRP *done) {
                statuses[std::size_t(i)] = done->IoStatus.Status;
                ++completions[std::size_t(i)];
                ++completed;
                IoFreeIrp(done);
            };
            kavelusb::StartPacket(&queue, nullptr, irp, kavelusb::CancelRequest);
        }
    };
    std::thread first(produce, 0);
    std::thread second(produce, kPerThread);
    first.join();
    second.join();
    producing = false;
    toggling.join();

    // What an abort left waiting when the queue was allowed again is cleaned up at the end.
    kavelusb::AllowRequests(&queue);
    bus.stop();
    completing.join();
    kavelusb::CleanupRequests(&queue, nullptr, STATUS_CANCELLED);
    g_bus = nullptr;

    EXPECT_EQ(completed.load(), 2 * kPerThread);
    for (std::size_t i = 0; i < completions.size(); ++i) {
        EXPECT_EQ(completions[i].load(), 1) << "request " << i;
        const NTSTATUS status = statuses[i];
        EXPECT_TRUE(status == STATUS_SUCCESS || status == STATUS_DELETE_PENDING || status == STATUS_CANCELLED)
            << "request " << i << " status " << std::hex << std::uint32_t(status);
    }
}

} // namespace
} // namespace drivertest
