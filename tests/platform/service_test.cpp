/*
 * Exercises the per-type service registry: Lend registers an object the caller keeps owning,
 * Install registers a shared_ptr, and each returns a ServiceRegistration whose Reset or
 * destruction withdraws that entry. Get is expected to return the most recently registered entry
 * still in place, whatever order the others are withdrawn in. A shared service stays alive after
 * withdrawal while a caller still holds what Get returned. Withdrawing a lent object blocks until
 * callers holding it let go, and this holds under concurrent registration.
 */
#include "platform/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

namespace {

using platform::Service;
using platform::ServiceRegistration;

class Greeter {
public:
    explicit Greeter(int id) : m_id(id) {}
    // Records destruction in an atomic flag so caller threads in the concurrency test can check
    // that Get never hands out an object already destroyed.
    virtual ~Greeter() { m_destroyed = true; }
    int Id() const { return m_id; }
    bool Destroyed() const { return m_destroyed; }

private:
    int m_id;
    std::atomic<bool> m_destroyed{false};
};

// Returns 0 when nothing is registered, so assertions compare ids without null checks; the local
// shared_ptr keeps the instance alive through the Id call.
int currentId()
{
    const std::shared_ptr<Greeter> greeter = Service<Greeter>::Get();
    return greeter ? greeter->Id() : 0;
}

TEST(ServiceTest, RegistrationsNestAndEndInAnyOrder)
{
    EXPECT_EQ(Service<Greeter>::Get(), nullptr);
    Greeter first(1);
    Greeter second(2);
    auto third = std::make_shared<Greeter>(3);
    {
        ServiceRegistration a = Service<Greeter>::Lend(first);
        EXPECT_EQ(currentId(), 1);
        ServiceRegistration b = Service<Greeter>::Lend(second);
        ServiceRegistration c = Service<Greeter>::Install(third);
        EXPECT_EQ(currentId(), 3);
        b.Reset(); // not the current one: the current one stays
        EXPECT_EQ(currentId(), 3);
        c.Reset();
        EXPECT_EQ(currentId(), 1);
        // Moving transfers the registration: the moved-from one must not withdraw the service when
        // it leaves scope, so id 1 stays current until the block ends.
        ServiceRegistration moved = std::move(a);
        EXPECT_EQ(currentId(), 1);
    }
    EXPECT_EQ(Service<Greeter>::Get(), nullptr);
    // Installing null still yields a registration, but Get keeps returning null.
    ServiceRegistration none = Service<Greeter>::Install(nullptr);
    EXPECT_EQ(Service<Greeter>::Get(), nullptr);
}

TEST(ServiceTest, ASharedServiceOutlivesItsRegistrationWhileACallerHoldsIt)
{
    auto shared = std::make_shared<Greeter>(7);
    const Greeter *raw = shared.get();
    ServiceRegistration registration = Service<Greeter>::Install(std::move(shared));
    std::shared_ptr<Greeter> held = Service<Greeter>::Get();
    registration.Reset();
    EXPECT_EQ(Service<Greeter>::Get(), nullptr);
    ASSERT_EQ(held.get(), raw);
    EXPECT_FALSE(held->Destroyed());
    EXPECT_EQ(held->Id(), 7);
}

// A worker is inside a call of a lent service when its owner withdraws it: the withdrawal
// waits for the call to finish, so the owner can destroy the object right after.
TEST(ServiceTest, EndingALentServiceWaitsForTheWorkerThatUsesIt)
{
    auto owned = std::make_unique<Greeter>(5);
    ServiceRegistration registration = Service<Greeter>::Lend(*owned);

    std::latch inCall(1);
    std::promise<void> finishCall;
    std::atomic<int> seenAfterWithdrawal{-1};
    std::thread worker([&] {
        const std::shared_ptr<Greeter> greeter = Service<Greeter>::Get();
        inCall.count_down();
        finishCall.get_future().wait();
        seenAfterWithdrawal = greeter->Id(); // still alive: the owner is waiting for us
    });
    inCall.wait();

    std::atomic<bool> withdrawn{false};
    std::thread owner([&] {
        registration.Reset();
        withdrawn = true;
        owned.reset();
    });
    // The owner cannot get past the withdrawal while the worker holds the service; new
    // callers no longer find it.
    while (Service<Greeter>::Get())
        std::this_thread::yield();
    // Still false: Reset in the owner thread cannot return while the worker holds the pointer it
    // got from Get.
    EXPECT_FALSE(withdrawn);
    finishCall.set_value();
    worker.join();
    owner.join();
    EXPECT_TRUE(withdrawn);
    EXPECT_EQ(seenAfterWithdrawal, 5);
    EXPECT_EQ(Service<Greeter>::Get(), nullptr);
}

TEST(ServiceTest, ConcurrentInstallsAndCallsAreSafe)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    std::atomic<int> calls{0};
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&] {
            while (!stop) {
                if (const std::shared_ptr<Greeter> greeter = Service<Greeter>::Get()) {
                    EXPECT_FALSE(greeter->Destroyed());
                    EXPECT_GT(greeter->Id(), 0);
                }
                ++calls;
            }
        });
    }
    // Runs at least 200 rounds and continues until the callers have made 2000 calls, so
    // registrations overlap with Get. Each round's two registrations are withdrawn in reverse
    // order as they leave scope, and the lent stack Greeter is destroyed only after its withdrawal
    // has returned.
    for (int round = 1; round <= 200 || calls < 2000; ++round) {
        Greeter lent(round);
        ServiceRegistration a = Service<Greeter>::Lend(lent);
        ServiceRegistration b = Service<Greeter>::Install(std::make_shared<Greeter>(round));
    }
    stop = true;
    for (std::thread &caller : callers)
        caller.join();
    EXPECT_GT(calls.load(), 0);
    EXPECT_EQ(Service<Greeter>::Get(), nullptr);
}

} // namespace
