// Deferred driver work against removal and stop: a device reset held inside the bus while its
// unit is unplugged keeps REMOVE waiting until the reset has ended, a write that waited for that
// reset sends nothing to a unit that is gone, a reset that ends while the unit is being
// stopped does not start the polling again, and a transfer that waits for a reset traces its
// wait and the wait's end.

#include "driver_fixture.h"

#include "driver/kwdm/usb.h"
#include "driver/kwdm/work_item.h"
#include "driver/log.h"
#include "machine/command_set.h"
#include "tests/support/wait_for.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace drivertest {
namespace {

using namespace kwdm;
using namespace std::chrono_literals;

constexpr auto kPatience = 30s;

// What the gate below can hold: the first step of a device reset (its port-status query), the
// pipe reset that follows, and the selection of a configuration (a stop deconfigures with it).
enum class Held { PortStatus, PipeReset, Configuration };

// A filter device between the driver and the bus: after hold(kind) it keeps the next request
// of that kind until release(kind), and it counts the bulk OUT transfers and the interrupt polls
// it passes down.
class BusGate {
public:
    BusGate()
    {
        m_driver.MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = InternalControl;
        m_driver.MajorFunction[IRP_MJ_PNP] = PassDown;
        m_driver.MajorFunction[IRP_MJ_POWER] = PassDown;
    }

    ~BusGate()
    {
        if (m_filter)
            IoDeleteDevice(m_filter);
    }

    BusGate(const BusGate &) = delete;
    BusGate &operator=(const BusGate &) = delete;

    void attach(DEVICE_OBJECT *pdo)
    {
        ASSERT_EQ(IoCreateDevice(&m_driver, sizeof(BusGate *), nullptr, FILE_DEVICE_UNKNOWN, 0, false, &m_filter),
                  STATUS_SUCCESS);
        *static_cast<BusGate **>(m_filter->DeviceExtension) = this;
        m_lower = IoAttachDeviceToDeviceStack(m_filter, pdo);
        m_filter->Flags &= ~DO_DEVICE_INITIALIZING;
    }

    void hold(Held kind)
    {
        std::lock_guard lock(m_mutex);
        m_gates[std::size_t(kind)].armed = true;
    }

    bool waitHeld(Held kind)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] { return m_gates[std::size_t(kind)].held; });
    }

    void release(Held kind)
    {
        std::lock_guard lock(m_mutex);
        m_gates[std::size_t(kind)].released = true;
        m_changed.notify_all();
    }

    void releaseAll()
    {
        for (Held kind : {Held::PortStatus, Held::PipeReset, Held::Configuration})
            release(kind);
    }

    int bulkTransfers() const { return m_bulkTransfers; }
    int polls() const { return m_polls; }

private:
    struct Gate {
        bool armed = false;
        bool held = false;
        bool released = false;
    };

    static BusGate *Of(DEVICE_OBJECT *filter) { return *static_cast<BusGate **>(filter->DeviceExtension); }

    static NTSTATUS PassDown(DEVICE_OBJECT *filter, IRP *irp)
    {
        IoSkipCurrentIrpStackLocation(irp);
        return IoCallDriver(Of(filter)->m_lower, irp);
    }

    static NTSTATUS InternalControl(DEVICE_OBJECT *filter, IRP *irp)
    {
        BusGate *gate = Of(filter);
        const IO_STACK_LOCATION *stack = IoGetCurrentIrpStackLocation(irp);
        const std::uint32_t code = stack->Parameters.DeviceIoControl.IoControlCode;
        if (code == IOCTL_INTERNAL_USB_GET_PORT_STATUS) {
            gate->holdIfArmed(Held::PortStatus);
        } else if (code == IOCTL_INTERNAL_USB_SUBMIT_URB) {
            const auto *urb = static_cast<const URB *>(stack->Parameters.Others.Argument1);
            const std::uint16_t function = urb->UrbHeader.Function;
            if (function == URB_FUNCTION_RESET_PIPE) {
                gate->holdIfArmed(Held::PipeReset);
            } else if (function == URB_FUNCTION_SELECT_CONFIGURATION) {
                gate->holdIfArmed(Held::Configuration);
            } else if (function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER) {
                // No read runs in these tests: every IN transfer is a poll.
                if (urb->UrbBulkOrInterruptTransfer.TransferFlags & USBD_TRANSFER_DIRECTION_IN)
                    ++gate->m_polls;
                else
                    ++gate->m_bulkTransfers;
            }
        }
        return PassDown(filter, irp);
    }

    void holdIfArmed(Held kind)
    {
        std::unique_lock lock(m_mutex);
        Gate &gate = m_gates[std::size_t(kind)];
        if (!gate.armed)
            return;
        gate.armed = false;
        gate.held = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return gate.released; });
    }

    DRIVER_OBJECT m_driver;
    DEVICE_OBJECT *m_filter = nullptr;
    DEVICE_OBJECT *m_lower = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::array<Gate, 3> m_gates;
    std::atomic<int> m_bulkTransfers{0};
    std::atomic<int> m_polls{0};
};

class RemovalTest : public DriverFixture {
protected:
    void SetUp() override
    {
        DriverFixture::SetUp();
        m_unit = &plug(0, [this](DEVICE_OBJECT *pdo) { m_gate.attach(pdo); });
        m_file = open(0);
        ASSERT_NE(m_file, nullptr);
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        m_events = openEvents(m_file, &status);
        ASSERT_EQ(status, STATUS_SUCCESS);
        // The driver's device object, kept readable after its removal.
        m_fdo = IoGetAttachedDevice(m_unit->pdo);
        ObReferenceObject(m_fdo);
    }

    void TearDown() override
    {
        m_gate.releaseAll();
        if (m_pnpCaller.joinable())
            m_pnpCaller.join();
        DriverFixture::TearDown();
        if (m_fdo)
            ObDereferenceObject(m_fdo);
    }

    kavelusb::DEVICE_EXTENSION &extension() const
    {
        return *static_cast<kavelusb::DEVICE_EXTENSION *>(m_fdo->DeviceExtension);
    }

    // The poll in flight completes with an input change and the next one fails: the device
    // reset that failure starts stops in the bus, at `step`.
    void holdAResetInTheBus(Held step = Held::PortStatus)
    {
        m_gate.hold(step);
        m_unit->device->failInterruptPolls(1, sim::UsbStatus::NotResponding);
        m_unit->device->queueInterruptPacket({std::uint8_t(machine::kInterruptInputsChanged), 0});
        ASSERT_TRUE(m_gate.waitHeld(step));
    }

    // Returns once the driver has handled the surprise removal (the program hears of it first).
    void unplugAndWaitForTheRemoval()
    {
        m_unit->device->unplug();
        ASSERT_TRUE(m_events->events[2]->wait(kPatience));
        m_pnp->flush();
        ASSERT_EQ(extension().state, kavelusb::SURPRISEREMOVED);
    }

    BusGate m_gate;
    // Sends a Plug and Play request that the gate holds.
    std::thread m_pnpCaller;
    Unit *m_unit = nullptr;
    FILE_OBJECT *m_file = nullptr;
    std::shared_ptr<HandleTable> m_events;
    DEVICE_OBJECT *m_fdo = nullptr;
};

TEST_F(RemovalTest, AResetHeldInTheBusKeepsRemoveWaitingUntilItEnds)
{
    holdAResetInTheBus();
    unplugAndWaitForTheRemoval();
    // Closing the last handle of a surprise-removed unit sends REMOVE, which waits for the reset.
    close(m_file);
    ASSERT_TRUE(testing_support::WaitFor([&] { return extension().RemoveLock.removing.load(); }));
    EXPECT_EQ(m_pnp->devices(), std::vector<DEVICE_OBJECT *>{m_unit->pdo});

    m_gate.release(Held::PortStatus);
    m_pnp->flush();
    EXPECT_TRUE(m_pnp->devices().empty());
    EXPECT_TRUE(KeReadStateEvent(&extension().ResetEvent));
}

TEST_F(RemovalTest, AWriteWaitingForAResetSendsNothingToAUnitThatIsGone)
{
    holdAResetInTheBus();
    auto write = UserRequest::write(m_file, Bytes(Moves(3)));
    KEVENT done(NotificationEvent, false);
    IoResult result;
    write->submit([&](const IoResult &r) {
        result = r;
        done.set();
    });
    unplugAndWaitForTheRemoval();
    m_gate.release(Held::PortStatus);
    ASSERT_TRUE(done.wait(kPatience));
    EXPECT_EQ(result.status, STATUS_DELETE_PENDING);
    EXPECT_EQ(m_gate.bulkTransfers(), 0);
    // No piece went down to fail, so the program was told of no transfer error.
    EXPECT_FALSE(m_events->events[3]->isSignalled());
}

TEST_F(RemovalTest, AResetEndingDuringAStopDoesNotStartThePollingAgain)
{
    // A failed poll's reset waits in the bus at its pipe reset while a stop that nobody asked
    // about first (the unit stays working until it ends) runs; the stop is held in turn when it
    // deconfigures the unit, and the reset ends then.
    holdAResetInTheBus(Held::PipeReset);
    m_gate.hold(Held::Configuration);
    NTSTATUS stopped = STATUS_UNSUCCESSFUL;
    m_pnpCaller = std::thread([&] { stopped = m_pnp->sendPnp(m_unit->pdo, IRP_MN_STOP_DEVICE); });
    ASSERT_TRUE(m_gate.waitHeld(Held::Configuration));
    const int pollsBefore = m_gate.polls();
    m_gate.release(Held::PipeReset);
    ASSERT_TRUE(testing_support::WaitFor([&] { return KeReadStateEvent(&extension().ResetEvent); }));
    ExWaitForWorkItems();
    m_gate.release(Held::Configuration);
    m_pnpCaller.join();
    EXPECT_EQ(stopped, STATUS_SUCCESS);
    EXPECT_EQ(extension().state, kavelusb::STOPPED);
    EXPECT_EQ(m_gate.polls(), pollsBefore);
    EXPECT_TRUE(KeReadStateEvent(&extension().PollingIdle));

    // Started again, the unit polls and writes once the program opens it.
    ASSERT_EQ(m_pnp->sendPnp(m_unit->pdo, IRP_MN_START_DEVICE), STATUS_SUCCESS);
    NTSTATUS opened = STATUS_UNSUCCESSFUL;
    const auto events = openEvents(m_file, &opened);
    ASSERT_EQ(opened, STATUS_SUCCESS);
    m_unit->device->queueInterruptPacket({std::uint8_t(machine::kInterruptInputsChanged), 0});
    EXPECT_TRUE(events->events[0]->wait(kPatience));
    EXPECT_EQ(write(m_file, Bytes(Moves(2))).status, STATUS_SUCCESS);
}

// Where `line` is in `text` from `from` on; npos when it is not.
std::size_t lineAfter(const std::string &text, const char *line, std::size_t from)
{
    return from == std::string::npos ? from : text.find(line, from);
}

// The driver's trace lines, every one, as a debugger sees them in the order they are traced,
// from its making until take().
class TracedLines {
public:
    TracedLines()
    {
        kavelusb::DebugLevel = 1;
        kavelusb::DebuggerOutput = true;
        ::testing::internal::CaptureStderr();
    }
    ~TracedLines() { take(); }
    TracedLines(const TracedLines &) = delete;
    TracedLines &operator=(const TracedLines &) = delete;

    std::string take()
    {
        if (m_capturing) {
            m_capturing = false;
            m_text = ::testing::internal::GetCapturedStderr();
            kavelusb::DebugLevel = 0;
            kavelusb::DebuggerOutput = false;
        }
        return m_text;
    }

private:
    bool m_capturing = true;
    std::string m_text;
};

TEST_F(RemovalTest, ATransferWaitingForAResetTracesItsOwnWaitAndItsEnd)
{
    TracedLines lines;

    // A write that comes while a reset runs waits for it before it goes down.
    holdAResetInTheBus();
    auto write = UserRequest::write(m_file, Bytes(Moves(3)));
    KEVENT done(NotificationEvent, false);
    IoResult result;
    write->submit([&](const IoResult &r) {
        result = r;
        done.set();
    });
    const bool waiting = testing_support::WaitFor([&] {
        KIRQL irql;
        KeAcquireSpinLock(&extension().ResetLock, &irql);
        const bool parked = extension().AfterReset != nullptr;
        KeReleaseSpinLock(&extension().ResetLock, irql);
        return parked;
    });
    m_gate.release(Held::PortStatus);
    const bool written = done.wait(kPatience);

    // A piece that fails waits for the reset its failure starts, then goes again.
    m_unit->device->failBulkPieces(1, sim::UsbStatus::Stall);
    const IoResult retried = this->write(m_file, Bytes(Moves(3)));
    ExWaitForWorkItems();

    const std::string traced = lines.take();
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(written);
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    EXPECT_EQ(retried.status, STATUS_SUCCESS);
    const std::size_t pend = traced.find("KAVELUSB: -  PendIoCallWorkItem waiting for reset...\r\n");
    EXPECT_NE(pend, std::string::npos) << traced;
    EXPECT_NE(lineAfter(traced, "KAVELUSB: -  Starting PendIoCall\r\n", pend), std::string::npos) << traced;
    const std::size_t resubmit = traced.find("KAVELUSB: -  ResubmitWorkItem waiting for reset...\r\n");
    EXPECT_NE(resubmit, std::string::npos) << traced;
    EXPECT_NE(lineAfter(traced, "KAVELUSB: -  Reset complete...\r\n", resubmit), std::string::npos) << traced;
    EXPECT_EQ(traced.find("Waiting for reset"), std::string::npos) << traced;
}

} // namespace
} // namespace drivertest
