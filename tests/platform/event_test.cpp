#include "platform/event.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using platform::Event;
using testing_support::kWaitPatience;
using namespace std::chrono_literals;


TEST(Event, ManualResetStaysSetUntilReset)
{
    Event event(Event::Reset::Manual);
    EXPECT_FALSE(event.isSet());
    EXPECT_FALSE(event.wait(0ms));
    event.set();
    event.set();
    EXPECT_TRUE(event.wait(0ms));
    EXPECT_TRUE(event.wait(0ms));
    EXPECT_TRUE(event.isSet());
    event.reset();
    EXPECT_FALSE(event.wait(10ms));
}

TEST(Event, AutoResetIsTakenByOneWait)
{
    Event event(Event::Reset::Auto, true);
    EXPECT_TRUE(event.isSet());
    EXPECT_TRUE(event.wait(0ms));
    EXPECT_FALSE(event.wait(0ms));
    event.set();
    event.set();
    EXPECT_TRUE(event.wait(0ms));
    EXPECT_FALSE(event.isSet());
}

TEST(Event, CopiesShareTheEventAndAnotherThreadWakesTheWaiter)
{
    Event event(Event::Reset::Auto);
    const Event copy = event;
    EXPECT_EQ(copy.fd(), event.fd());
    std::thread setter([copy] { copy.set(); });
    EXPECT_TRUE(event.wait(kWaitPatience));
    setter.join();
}

TEST(Event, AWriteToTheDescriptorSignalsIt)
{
    // What the device host does with a passed eventfd.
    Event event(Event::Reset::Manual);
    const std::uint64_t one = 1;
    ASSERT_EQ(::write(event.fd(), &one, sizeof one), ssize_t(sizeof one));
    EXPECT_TRUE(event.wait(kWaitPatience));
}

TEST(Event, WaitAnyGivesTheFirstSignalledAndResetsOnlyIt)
{
    const std::vector<Event> events = {Event(Event::Reset::Manual), Event(Event::Reset::Auto),
                                       Event(Event::Reset::Auto)};
    EXPECT_FALSE(Event::waitAny(events, 10ms).has_value());
    events[2].set();
    events[1].set();
    EXPECT_EQ(Event::waitAny(events, kWaitPatience), 1u);
    EXPECT_EQ(Event::waitAny(events, kWaitPatience), 2u);
    EXPECT_FALSE(Event::waitAny(events, 0ms).has_value());
    events[0].set();
    events[1].set();
    EXPECT_EQ(Event::waitAny(events, kWaitPatience), 0u);
    EXPECT_EQ(Event::waitAny(events, kWaitPatience), 0u);
    EXPECT_TRUE(events[1].isSet());
}

TEST(Event, ConcurrentSetsAndResetsLoseNoSet)
{
    // A producer publishes a count and sets the event; a consumer resets it, looks at the count
    // and waits for the event when it has not moved. A set() that skipped its write while the
    // event was being reset would leave the consumer waiting forever (here: failing the wait).
    for (const Event::Reset mode : {Event::Reset::Manual, Event::Reset::Auto}) {
        const Event event(mode);
        std::atomic<int> published{0};
        constexpr int kRounds = 20000;
        std::thread producer([&] {
            for (int i = 1; i <= kRounds; ++i) {
                published.store(i, std::memory_order_release);
                event.set();
            }
        });
        int seen = 0;
        while (seen < kRounds) {
            event.reset();
            const int now = published.load(std::memory_order_acquire);
            if (now == seen) {
                ASSERT_TRUE(event.wait(kWaitPatience)) << "a set was lost after " << seen;
            }
            seen = now;
        }
        producer.join();
        // A set after all that still signals.
        event.reset();
        event.set();
        EXPECT_TRUE(event.isSet());
    }
}

TEST(Event, ASetAfterAnOutsideWriteAndAResetStillSignals)
{
    // The descriptor was written from elsewhere, then reset: the next set() must write.
    Event event(Event::Reset::Manual);
    event.set();
    const std::uint64_t one = 1;
    ASSERT_EQ(::write(event.fd(), &one, sizeof one), ssize_t(sizeof one));
    event.reset();
    EXPECT_FALSE(event.isSet());
    event.set();
    EXPECT_TRUE(event.isSet());
    EXPECT_TRUE(Event(Event::Reset::Manual, true).isSet());
}

} // namespace
