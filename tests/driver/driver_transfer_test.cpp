// Bulk writes through the driver's queue to the simulated controller: pieces, retries after
// resets, the error event, cancellation and clean-up of a closing handle.

#include "driver_fixture.h"

#include "driver/kwdm/work_item.h"
#include "machine/command_set.h"

#include <chrono>

namespace drivertest {
namespace {

using namespace kwdm;
using namespace machine;

// Each test starts with unit 0 plugged, a handle open on it and that handle's event table open;
// events[3] of that table is the event checked for transfer errors.
class TransferTest : public DriverFixture {
protected:
    void SetUp() override
    {
        DriverFixture::SetUp();
        m_unit = &plug(0);
        m_file = open(0);
        ASSERT_NE(m_file, nullptr);
        // The table is kept so tests can check, after a write, which events the driver has
        // signalled.
        m_events = openEvents(m_file);
    }

    // The simulated controller behind unit 0, through which tests inject failures and read what
    // arrived.
    sim::Norq3Device &device() { return *m_unit->device; }
    EventObject &errorEvent() { return *m_events->events[3]; }

    Unit *m_unit = nullptr;
    FILE_OBJECT *m_file = nullptr;
    std::shared_ptr<HandleTable> m_events;
};

TEST_F(TransferTest, WriteGoesDownInPiecesAndArrivesInOrder)
{
    // 556 records: 10008 bytes, pieces of 4096, 4096 and 1816 bytes; records straddle pieces.
    const auto moves = Moves(556);
    const IoResult result = write(m_file, Bytes(moves));
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    EXPECT_EQ(result.information, moves.size() * kMotionRecordSize);
    // The log is compared only once the device reports idle, so the comparison does not race its
    // handling of the last piece.
    device().waitIdle();
    EXPECT_EQ(device().recordLog(), moves);
}

TEST_F(TransferTest, EmptyWriteCompletesAtOnce)
{
    // An empty buffer goes through the same write path and must complete with success and a byte
    // count of 0.
    const IoResult result = write(m_file, {});
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    EXPECT_EQ(result.information, 0u);
}

TEST_F(TransferTest, PieceFailingUpToTenTimesIsRetriedAfterResets)
{
    // The same ten failures are tried with a stall and with a device that does not respond, so
    // both failure kinds go through the reset-and-retry path.
    for (const sim::UsbStatus status : {sim::UsbStatus::Stall, sim::UsbStatus::NotResponding}) {
        device().clearLogs();
        // Logs and the error event are cleared on each round so the first round's records and
        // signal cannot make the second round pass.
        errorEvent().clear();
        device().failBulkPieces(10, status);
        const auto moves = Moves(300);
        const IoResult result = write(m_file, Bytes(moves));
        EXPECT_EQ(result.status, STATUS_SUCCESS);
        EXPECT_EQ(result.information, moves.size() * kMotionRecordSize);
        // Failures that are recovered from still signal the error event, even though the write
        // itself succeeds.
        EXPECT_TRUE(errorEvent().isSignalled());
        device().waitIdle();
        EXPECT_EQ(device().recordLog(), moves);
    }
}

TEST_F(TransferTest, EleventhConsecutiveFailureFailsTheWrite)
{
    // Eleven failures, one more than the ten the test above recovers from, exhaust the retries.
    device().failBulkPieces(11, sim::UsbStatus::Stall);
    const IoResult result = write(m_file, Bytes(Moves(10)));
    EXPECT_FALSE(NT_SUCCESS(result.status));
    EXPECT_EQ(result.information, 0u);
    EXPECT_TRUE(errorEvent().isSignalled());
    // The device works again for the next write.
    ExWaitForWorkItems();
    EXPECT_EQ(write(m_file, Bytes(Moves(10))).status, STATUS_SUCCESS);
}

TEST_F(TransferTest, PieceFailingAfterPartOfItContinuesWhereItStopped)
{
    const auto moves = Moves(100);
    // The piece fails once 5 records (90 bytes, at 18 bytes per record) have gone; the record log
    // matching exactly shows those 90 bytes were neither sent twice nor dropped.
    device().failBulkPieceAfter(5 * kMotionRecordSize, sim::UsbStatus::Stall);
    const IoResult result = write(m_file, Bytes(moves));
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    device().waitIdle();
    EXPECT_EQ(device().recordLog(), moves);
}

TEST_F(TransferTest, CancelledWritesCompleteAndTheOthersKeepTheirOrder)
{
    // The first write's first piece never completes, so the first write stays in progress and the
    // other two wait in the queue behind it.
    device().neverCompleteBulkPieces(1);
    auto first = UserRequest::write(m_file, Bytes(Moves(5)));
    auto second = UserRequest::write(m_file, Bytes(Moves(6)));
    auto third = UserRequest::write(m_file, Bytes(Moves(7)));
    KEVENT firstDone(NotificationEvent, false), secondDone(NotificationEvent, false), thirdDone(NotificationEvent, false);
    IoResult r1, r2, r3;
    first->submit([&](const IoResult &r) { r1 = r; firstDone.set(); });
    second->submit([&](const IoResult &r) { r2 = r; secondDone.set(); });
    third->submit([&](const IoResult &r) { r3 = r; thirdDone.set(); });
    // The waiting second request is cancelled while the first still holds the device, then the
    // first one is cancelled; the third must then run and succeed.
    second->cancel();
    ASSERT_TRUE(secondDone.wait(std::chrono::seconds(10)));
    EXPECT_EQ(r2.status, STATUS_CANCELLED);
    first->cancel();
    ASSERT_TRUE(firstDone.wait(std::chrono::seconds(10)));
    EXPECT_EQ(r1.status, STATUS_CANCELLED);
    ASSERT_TRUE(thirdDone.wait(std::chrono::seconds(10)));
    EXPECT_EQ(r3.status, STATUS_SUCCESS);
}

TEST_F(TransferTest, ClosingHandleLeavesNoRequestBehind)
{
    device().neverCompleteBulkPieces(1);
    auto pending = UserRequest::write(m_file, Bytes(Moves(5)));
    auto waiting = UserRequest::write(m_file, Bytes(Moves(5)));
    KEVENT done(NotificationEvent, false);
    // Both completions count here; the event is set only when the second of them has run,
    // whichever it is.
    std::atomic<int> completed{0};
    pending->submit([&](const IoResult &) {
        if (++completed == 2)
            done.set();
    });
    waiting->submit([&](const IoResult &r) {
        EXPECT_EQ(r.status, STATUS_CANCELLED);
        if (++completed == 2)
            done.set();
    });
    // The handle's clean-up completes the waiting request; the one in progress is cancelled.
    close(m_file);
    // The request in progress is cancelled only after the close, so the close alone has to deal
    // with the waiting one.
    pending->cancel();
    EXPECT_TRUE(done.wait(std::chrono::seconds(10)));
    EXPECT_EQ(completed, 2);
    NTSTATUS status;
    // Opening the unit again succeeds, showing the close left the unit usable.
    m_file = open(0, &status);
    EXPECT_EQ(status, STATUS_SUCCESS);
}

TEST_F(TransferTest, SurpriseRemovalFailsPendingWritesAndSetsDeviceRemoved)
{
    // A second unit is plugged first, so the test can show that removing unit 0 leaves unit 1
    // working.
    Unit &other = plug(1);
    FILE_OBJECT *otherFile = open(1);
    ASSERT_NE(otherFile, nullptr);

    device().neverCompleteBulkPieces(1);
    auto current = UserRequest::write(m_file, Bytes(Moves(5)));
    auto queued = UserRequest::write(m_file, Bytes(Moves(5)));
    KEVENT bothDone(NotificationEvent, false);
    std::atomic<int> failed{0};
    // Only failed completions are counted, so a write that succeeded would leave bothDone unset
    // and the 30-second wait would fail.
    const auto onDone = [&](const IoResult &r) {
        if (!NT_SUCCESS(r.status) && ++failed == 2)
            bothDone.set();
    };
    current->submit(onDone);
    queued->submit(onDone);
    device().unplug();
    // events[2] is the event the driver signals when the unit is removed.
    EXPECT_TRUE(m_events->events[2]->wait(std::chrono::seconds(10)));
    EXPECT_TRUE(bothDone.wait(std::chrono::seconds(30)));
    // Flushing lets the Plug and Play thread finish the removal before the next write, which then
    // finds the unit going away and gets STATUS_DELETE_PENDING.
    m_pnp->flush();
    EXPECT_EQ(write(m_file, Bytes(Moves(1))).status, STATUS_DELETE_PENDING);

    // The other unit keeps working.
    EXPECT_EQ(write(otherFile, Bytes(Moves(3))).status, STATUS_SUCCESS);
    // A control request on the other unit must also succeed, not only its writes.
    EXPECT_EQ(control(otherFile, CMD_GET_STATE, {}, kStateWordSize).status, STATUS_SUCCESS);
    (void)other;
}

} // namespace
} // namespace drivertest
