// Plug and Play and power through the manager: queries and their cancellations, a STOP that
// was not asked for, re-plugging after a surprise removal, system sleep and wake.

#include "driver_fixture.h"
#include "tests/support/wait_for.h"

#include "driver/kwdm/power.h"
#include "machine/command_set.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace drivertest {
namespace {

using namespace kwdm;
using namespace machine;

class PnpTest : public DriverFixture {
protected:
    void SetUp() override
    {
        DriverFixture::SetUp();
        m_unit = &plug(0);
        m_file = open(0);
        ASSERT_NE(m_file, nullptr);
    }

    kavelusb::DEVICE_EXTENSION &extension()
    {
        return *static_cast<kavelusb::DEVICE_EXTENSION *>(m_unit->pdo->AttachedDevice->DeviceExtension);
    }

    Unit *m_unit = nullptr;
    FILE_OBJECT *m_file = nullptr;
};

TEST_F(PnpTest, QueryStopHoldsWritesUntilCancelled)
{
    EXPECT_EQ(m_pnp->sendPnp(m_unit->pdo, IRP_MN_QUERY_STOP_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(extension().state, kavelusb::PENDINGSTOP);
    auto held = UserRequest::write(m_file, Bytes(Moves(4)));
    KEVENT done(NotificationEvent, false);
    IoResult result;
    held->submit([&](const IoResult &r) { result = r; done.set(); });
    EXPECT_FALSE(done.wait(std::chrono::milliseconds(100)));
    EXPECT_EQ(m_pnp->sendPnp(m_unit->pdo, IRP_MN_CANCEL_STOP_DEVICE), STATUS_SUCCESS);
    ASSERT_TRUE(done.wait(std::chrono::seconds(10)));
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    EXPECT_EQ(extension().state, kavelusb::WORKING);
}

TEST_F(PnpTest, StopWithoutQueryStallsAndFailsTheQueue)
{
    m_unit->device->neverCompleteBulkPieces(1);
    auto current = UserRequest::write(m_file, Bytes(Moves(4)));
    auto waiting = UserRequest::write(m_file, Bytes(Moves(4)));
    KEVENT done(NotificationEvent, false);
    KEVENT currentDone(NotificationEvent, false);
    IoResult waitingResult;
    current->submit([&](const IoResult &) { currentDone.set(); });
    waiting->submit([&](const IoResult &r) { waitingResult = r; done.set(); });
    // The stop stalls the queue, then waits for the request in progress: end that one then.
    std::thread release([&] {
        while (extension().dqReadWrite.stallcount == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        current->cancel();
    });
    EXPECT_EQ(m_pnp->sendPnp(m_unit->pdo, IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
    release.join();
    ASSERT_TRUE(done.wait(std::chrono::seconds(10)));
    // The request stays alive until its completion has run to the end.
    ASSERT_TRUE(currentDone.wait(std::chrono::seconds(10)));
    EXPECT_EQ(waitingResult.status, STATUS_DELETE_PENDING);
    EXPECT_EQ(extension().state, kavelusb::STOPPED);
    EXPECT_EQ(write(m_file, Bytes(Moves(1))).status, STATUS_DELETE_PENDING);
}

TEST_F(PnpTest, CancelRemoveFromStoppedStaysStopped)
{
    EXPECT_EQ(m_pnp->sendPnp(m_unit->pdo, IRP_MN_QUERY_STOP_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(m_pnp->sendPnp(m_unit->pdo, IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(m_pnp->sendPnp(m_unit->pdo, IRP_MN_QUERY_REMOVE_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(extension().state, kavelusb::PENDINGREMOVE);
    EXPECT_EQ(m_pnp->sendPnp(m_unit->pdo, IRP_MN_CANCEL_REMOVE_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(extension().state, kavelusb::STOPPED);
    EXPECT_EQ(m_pnp->sendPnp(m_unit->pdo, IRP_MN_START_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(extension().state, kavelusb::WORKING);
    EXPECT_EQ(write(m_file, Bytes(Moves(2))).status, STATUS_SUCCESS);
}

TEST_F(PnpTest, ReplugAfterSurpriseRemovalGivesAWorkingUnit)
{
    const auto events = openEvents(m_file);
    m_unit->device->unplug();
    ASSERT_TRUE(events->events[2]->wait(std::chrono::seconds(10)));
    close(m_file);
    m_pnp->flush();
    Unit &fresh = plug(0);
    FILE_OBJECT *file = open(0);
    ASSERT_NE(file, nullptr);
    openEvents(file);
    EXPECT_EQ(write(file, Bytes(Moves(3))).status, STATUS_SUCCESS);
    fresh.device->waitIdle();
    EXPECT_EQ(fresh.device->recordLog(), Moves(3));
}

TEST_F(PnpTest, SleepRequestsD3FirstAndWakeRequestsD0After)
{
    POWER_STATE sleep;
    sleep.SystemState = PowerSystemSleeping3;
    EXPECT_EQ(m_pnp->sendPower(m_unit->pdo, IRP_MN_SET_POWER, SystemPowerState, sleep), STATUS_SUCCESS);
    EXPECT_EQ(extension().devpower, PowerDeviceD3);
    EXPECT_EQ(extension().syspower, PowerSystemSleeping3);
    POWER_STATE wake;
    wake.SystemState = PowerSystemWorking;
    EXPECT_EQ(m_pnp->sendPower(m_unit->pdo, IRP_MN_SET_POWER, SystemPowerState, wake), STATUS_SUCCESS);
    EXPECT_EQ(extension().devpower, PowerDeviceD0);
    EXPECT_EQ(extension().syspower, PowerSystemWorking);
}

TEST_F(PnpTest, TwoControllersWithOneUnitGetDistinctLinks)
{
    plug(0);
    DEVICE_OBJECT *second = IoReferenceDeviceByLink(u"\\DosDevices\\KAVELUSB11");
    ASSERT_NE(second, nullptr);
    ObDereferenceObject(second);
}

// Opening and closing a handle walks the device stacks to find the unit it names, while the
// Plug and Play thread builds and tears down the stack of a unit plugged in and pulled out again
// and again: handles on that unit and on one that stays.
TEST_F(PnpTest, HandlesComeAndGoWhileAnotherUnitIsPluggedAndPulled)
{
    close(m_file);
    m_pnp->flush();
    std::atomic<bool> done{false};
    std::atomic<int> opened{0};
    std::thread handles([&] {
        for (int i = 0; !done; ++i) {
            FILE_OBJECT *file = nullptr;
            if (m_pnp->openFile(i % 2 ? u"\\DosDevices\\KAVELUSB1" : u"\\DosDevices\\KAVELUSB2", &file)
                == STATUS_SUCCESS) {
                ++opened;
                m_pnp->closeFile(file);
            }
        }
    });
    for (int round = 0; round < 100; ++round) {
        Unit &other = plug(1);
        other.device->unplug();
        // The controller reports its removal on a thread of its own.
        ASSERT_TRUE(testing_support::WaitFor([&] { return m_pnp->devices().size() == 1; }));
        m_pnp->flush();
    }
    done = true;
    handles.join();
    EXPECT_GT(opened, 0);
    // The unit whose handles came and went works on.
    m_pnp->flush();
    FILE_OBJECT *file = open(0);
    ASSERT_NE(file, nullptr);
    openEvents(file);
    EXPECT_EQ(write(file, Bytes(Moves(2))).status, STATUS_SUCCESS);
}

} // namespace
} // namespace drivertest
