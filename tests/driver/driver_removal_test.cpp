// Deferred driver work against removal: a device reset held inside the bus while its unit is
// unplugged keeps REMOVE waiting until the reset has ended, and a write that waited for that
// reset sends nothing to a unit that is gone.

#include "driver_fixture.h"

#include "driver/kwdm/usb.h"
#include "machine/command_set.h"
#include "tests/support/wait_for.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace drivertest {
namespace {

using namespace kwdm;
using namespace std::chrono_literals;

constexpr auto kPatience = 30s;

// A filter device between the driver and the bus: after hold() it keeps the next port-status
// query (the first step of a device reset) until release(), and it counts the bulk OUT
// transfers it passes down.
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

    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_armed = true;
    }

    bool waitHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [this] { return m_held; });
    }

    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

    int bulkTransfers() const { return m_bulkTransfers; }

private:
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
            gate->holdIfArmed();
        } else if (code == IOCTL_INTERNAL_USB_SUBMIT_URB) {
            const auto *urb = static_cast<const URB *>(stack->Parameters.Others.Argument1);
            if (urb->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER
                && !(urb->UrbBulkOrInterruptTransfer.TransferFlags & USBD_TRANSFER_DIRECTION_IN))
                ++gate->m_bulkTransfers;
        }
        return PassDown(filter, irp);
    }

    void holdIfArmed()
    {
        std::unique_lock lock(m_mutex);
        if (!m_armed)
            return;
        m_armed = false;
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }

    DRIVER_OBJECT m_driver;
    DEVICE_OBJECT *m_filter = nullptr;
    DEVICE_OBJECT *m_lower = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_armed = false;
    bool m_held = false;
    bool m_released = false;
    std::atomic<int> m_bulkTransfers{0};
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
        m_gate.release();
        DriverFixture::TearDown();
        if (m_fdo)
            ObDereferenceObject(m_fdo);
    }

    kavelusb::DEVICE_EXTENSION &extension() const
    {
        return *static_cast<kavelusb::DEVICE_EXTENSION *>(m_fdo->DeviceExtension);
    }

    // The poll in flight completes with an input change and the next one fails: the device
    // reset that failure starts stops in the bus, at its port-status query.
    void holdAResetInTheBus()
    {
        m_gate.hold();
        m_unit->device->failInterruptPolls(1, sim::UsbStatus::NotResponding);
        m_unit->device->queueInterruptPacket({std::uint8_t(machine::kInterruptInputsChanged), 0});
        ASSERT_TRUE(m_gate.waitHeld());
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

    m_gate.release();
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
    m_gate.release();
    ASSERT_TRUE(done.wait(kPatience));
    EXPECT_EQ(result.status, STATUS_DELETE_PENDING);
    EXPECT_EQ(m_gate.bulkTransfers(), 0);
    // No piece went down to fail, so the program was told of no transfer error.
    EXPECT_FALSE(m_events->events[3]->isSignalled());
}

} // namespace
} // namespace drivertest
