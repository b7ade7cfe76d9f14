/*
 * Checks the two kinds of kwdm kernel event: a notification event stays signalled through any
 * number of waits, while a synchronization event is reset by the one wait it satisfies, so the
 * next zero-time wait times out.
 */
#include "driver/kwdm/event.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace kwdm;
using namespace std::chrono_literals;

TEST(KwdmEvent, NotificationStaysSetAndSynchronizationIsTakenByOneWait)
{
    KEVENT notification(NotificationEvent, false);
    KEVENT synchronization(SynchronizationEvent, false);
    EXPECT_EQ(KeWaitForSingleObject(&notification, 0ms), STATUS_TIMEOUT);
    // KeSetEvent returns the state the event had before the call: false on the first set, true on
    // the second, when it is already signalled.
    EXPECT_FALSE(KeSetEvent(&notification));
    EXPECT_TRUE(KeSetEvent(&notification));
    EXPECT_EQ(KeWaitForSingleObject(&notification, 0ms), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&notification, 0ms), STATUS_SUCCESS);

    KeSetEvent(&synchronization);
    EXPECT_EQ(KeWaitForSingleObject(&synchronization, 0ms), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&synchronization, 0ms), STATUS_TIMEOUT);
}

} // namespace
