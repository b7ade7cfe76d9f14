// The libusb backend over a fake transfer layer: setup packets and data stages as libusb wants
// them, cancellation by handle, configuration and alternate setting through the layer's own
// calls (never as raw control transfers), and the whole driver working through the backend
// with the fake layer carrying the transfers to a simulated controller.

#include "driver/kwdm/pool.h"
#include "driver/kwdm/usb.h"
#include "driver/kwdm/worker_pool.h"
#include "driver/usb/libusb_backend.h"
#include "driver/usb/sim_backend.h"
#include "driver/usb/usb_bus.h"
#include "driver_fixture.h"
#include "machine/command_set.h"
#include "sim/descriptors.h"

#include <gtest/gtest.h>
#include <chrono>

#include <map>
#include <mutex>
#include <vector>

namespace drivertest {
namespace {

using namespace usb;

// Records what the backend submits; the test completes transfers by hand.
class RecordingLayer final : public TransferLayer {
public:
    // While `refuse` is not Success, the transfer is refused with that status and not recorded;
    // otherwise it is recorded and stays pending until the test calls its done.
    TransferStatus submit(LayerTransfer *transfer) override
    {
        if (refuse != TransferStatus::Success)
            return refuse;
        submitted.push_back(transfer);
        return TransferStatus::Success;
    }
    // Cancel only records which transfer was asked for; completing it stays up to the test.
    void cancel(LayerTransfer *transfer) override { cancelled.push_back(transfer); }
    TransferStatus clearHalt(std::uint8_t endpoint) override
    {
        halted = endpoint;
        return TransferStatus::Success;
    }
    // Always answers NotResponding, so a test can see that the backend hands the layer's answer
    // back unchanged.
    TransferStatus resetDevice() override { return TransferStatus::NotResponding; }
    bool connected() override { return true; }
    // Each value asked for is recorded, even when the answer set in refuseConfiguration is a
    // failure.
    TransferStatus setConfiguration(std::uint8_t value) override
    {
        configurations.push_back(value);
        return refuseConfiguration;
    }
    TransferStatus setAlternateSetting(std::uint8_t interface, std::uint8_t alternate) override
    {
        alternateSettings.emplace_back(interface, alternate);
        return TransferStatus::Success;
    }

    TransferStatus refuse = TransferStatus::Success;
    TransferStatus refuseConfiguration = TransferStatus::Success;
    std::vector<LayerTransfer *> submitted;
    std::vector<LayerTransfer *> cancelled;
    // Stays 0 until clearHalt is called.
    std::uint8_t halted = 0;
    std::vector<std::uint8_t> configurations;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> alternateSettings;
};

// A select-configuration request for the simulated controller's interface 0 (its alternate
// setting 1 when it offers one), or for no configuration; sent to `pdo` as the driver sends it.
kwdm::NTSTATUS SelectConfiguration(kwdm::DEVICE_OBJECT *pdo, bool alternateSetting1, bool deconfigure,
                             std::size_t *pipesWithHandles)
{
    const std::vector<std::uint8_t> descriptor = sim::ConfigurationDescriptor(alternateSetting1);
    // A request with only its header filled stands for the deconfiguration; its pipe handles are
    // counted after the call just like those of a built request.
    kwdm::URB none;
    none.UrbHeader.Function = kwdm::URB_FUNCTION_SELECT_CONFIGURATION;
    none.UrbHeader.Length = sizeof(kwdm::URB);
    kwdm::URB *urb = &none;
    if (!deconfigure) {
        // Looks for interface 0 with alternate setting 1, or with -1 for any alternate setting
        // when the descriptor offers only setting 0.
        const std::uint8_t *interface = kwdm::USBD_ParseConfigurationDescriptorEx(
            descriptor.data(), descriptor.data(), 0, alternateSetting1 ? 1 : -1);
        // The built request is pool-allocated and freed with PoolDelete once its pipes have been
        // counted.
        urb = kwdm::USBD_CreateConfigurationRequestEx(descriptor.data(), interface);
        if (!urb)
            return kwdm::STATUS_INSUFFICIENT_RESOURCES;
    }
    kwdm::IO_STATUS_BLOCK iosb;
    // The URB goes in the next stack location's Argument1, the location the PDO's dispatch reads,
    // the same way the bus gate in the removal tests reads it.
    kwdm::IRP *irp = kwdm::IoBuildDeviceIoControlRequest(kwdm::IOCTL_INTERNAL_USB_SUBMIT_URB, pdo, true, nullptr,
                                                         &iosb);
    kwdm::IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
    // Blocks until the PDO has completed the request.
    const kwdm::NTSTATUS status = kwdm::IoSendAndWait(pdo, irp);
    *pipesWithHandles = 0;
    // Pipe handles are filled in by the bus only for a configuration it selected, so the count
    // tells whether one is in use now.
    for (const kwdm::USBD_PIPE_INFORMATION &pipe : urb->UrbSelectConfiguration.Interface.Pipes)
        *pipesWithHandles += pipe.PipeHandle != 0;
    // Only the built request is freed; `none` lives on the stack.
    if (urb != &none)
        kwdm::PoolDelete(urb);
    return status;
}

TEST(LibusbBackend, ConfigurationAndAlternateSettingAreSelectedThroughTheLayer)
{
    using Alternates = std::vector<std::pair<std::uint8_t, std::uint8_t>>;
    struct Case {
        const char *what;
        bool alternateSetting1;
        bool deconfigure;
        TransferStatus layerAnswer;
        std::vector<std::uint8_t> configurations;
        Alternates alternates;
        bool succeeds;
    };
    // In the refused case no alternate setting is recorded: a configuration that fails is not
    // followed by an alternate-setting call.
    const Case cases[] = {
        {"alternate setting 1", true, false, TransferStatus::Success, {1}, {{0, 1}}, true},
        {"alternate setting 0 only", false, false, TransferStatus::Success, {1}, {}, true},
        {"no configuration", false, true, TransferStatus::Success, {0}, {}, true},
        {"configuration refused", true, false, TransferStatus::NotResponding, {1}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto layer = std::make_shared<RecordingLayer>();
        // The layer's answer to setConfiguration is what decides each case's outcome.
        layer->refuseConfiguration = c.layerAnswer;
        // Each case gets a fresh layer and PDO, deleted at the end of the round, so no case sees
        // another's records.
        kwdm::DEVICE_OBJECT *pdo = CreatePhysicalDevice(std::make_shared<LibusbBackend>(layer));
        ASSERT_NE(pdo, nullptr);
        std::size_t pipes = 0;
        const kwdm::NTSTATUS status = SelectConfiguration(pdo, c.alternateSetting1, c.deconfigure, &pipes);
        EXPECT_EQ(kwdm::NT_SUCCESS(status), c.succeeds);
        EXPECT_EQ(layer->configurations, c.configurations);
        EXPECT_EQ(layer->alternateSettings, c.alternates);
        // Nothing went to the device as a control transfer of its own.
        EXPECT_TRUE(layer->submitted.empty());
        // Pipes get handles exactly when a configuration other than none was selected
        // successfully.
        EXPECT_EQ(pipes > 0, c.succeeds && !c.deconfigure);
        kwdm::IoDeleteDevice(pdo);
    }
}

TEST(LibusbBackend, ControlTransfersCarryTheirSetupPacket)
{
    auto layer = std::make_shared<RecordingLayer>();
    LibusbBackend backend(layer);
    std::vector<std::uint8_t> answer(16);
    TransferStatus status = TransferStatus::Invalid;
    std::size_t actual = 0;
    // The setup fields go in as 0xC0 request type, request 18, value 0x0102, index 0x0304 and
    // length 16; 0xC0 has the direction bit set, so this is a device-to-host transfer.
    backend.control({0xC0, 18, 0x0102, 0x0304, 16}, answer, [&](TransferStatus s, std::size_t n) {
        status = s;
        actual = n;
    });
    ASSERT_EQ(layer->submitted.size(), 1u);
    LayerTransfer *in = layer->submitted[0];
    EXPECT_EQ(in->type, TransferType::Control);
    // As libusb lays out a control transfer, the 8-byte setup packet comes first in the buffer and
    // the 16-byte data stage follows it.
    ASSERT_EQ(in->buffer.size(), 8u + 16u);
    const std::vector<std::uint8_t> setup(in->buffer.begin(), in->buffer.begin() + 8);
    // The 16-bit fields are little-endian: value 0x0102 becomes 0x02 0x01, index 0x0304 becomes
    // 0x04 0x03, length 16 becomes 16 0.
    EXPECT_EQ(setup, (std::vector<std::uint8_t>{0xC0, 18, 0x02, 0x01, 0x04, 0x03, 16, 0}));
    // The test plays the device, writing two bytes into the data stage; for an IN transfer the
    // backend must copy them back into `answer`.
    in->buffer[8] = 0xAB;
    in->buffer[9] = 0xCD;
    in->done(TransferStatus::Success, 2);
    EXPECT_EQ(status, TransferStatus::Success);
    EXPECT_EQ(actual, 2u);
    EXPECT_EQ(answer[0], 0xAB);
    EXPECT_EQ(answer[1], 0xCD);

    std::vector<std::uint8_t> speed = {1, 2, 3};
    // 0x40 is host-to-device, so the caller's three bytes must have been copied into the data
    // stage after the setup packet.
    backend.control({0x40, 4, 0, 0, 3}, speed, [](TransferStatus, std::size_t) {});
    ASSERT_EQ(layer->submitted.size(), 2u);
    LayerTransfer *out = layer->submitted[1];
    EXPECT_EQ(std::vector<std::uint8_t>(out->buffer.begin() + 8, out->buffer.end()), speed);
    out->done(TransferStatus::Stall, 0);
}

TEST(LibusbBackend, TransfersAreCancelledByHandleWhileInFlight)
{
    auto layer = std::make_shared<RecordingLayer>();
    LibusbBackend backend(layer);
    std::vector<std::uint8_t> piece(64);
    // Filled in by submit and then used to cancel the transfer.
    TransferHandle handle = 0;
    TransferStatus status = TransferStatus::Success;
    ASSERT_EQ(backend.submit(0x02, piece, [&](TransferStatus s, std::size_t) { status = s; }, &handle),
              TransferStatus::Success);
    ASSERT_EQ(layer->submitted.size(), 1u);
    EXPECT_EQ(layer->submitted[0]->type, TransferType::Bulk);
    EXPECT_EQ(layer->submitted[0]->endpoint, 0x02);
    // Cancelling by handle must reach the layer with the same transfer object that was submitted.
    backend.cancel(handle);
    ASSERT_EQ(layer->cancelled.size(), 1u);
    EXPECT_EQ(layer->cancelled[0], layer->submitted[0]);
    layer->submitted[0]->done(TransferStatus::Cancelled, 0);
    EXPECT_EQ(status, TransferStatus::Cancelled);
    // Once the transfer has completed, its handle names nothing, so a second cancel reaches the
    // layer no more.
    backend.cancel(handle);
    EXPECT_EQ(layer->cancelled.size(), 1u);

    // Endpoint 0x81 maps to an interrupt transfer, while 0x02 above went as bulk.
    EXPECT_EQ(LibusbBackend::TypeOf(0x81), TransferType::Interrupt);
    layer->refuse = TransferStatus::NoDevice;
    bool called = false;
    // A refused submit returns the layer's status at once and never runs the completion callback.
    EXPECT_EQ(backend.submit(0x81, piece, [&](TransferStatus, std::size_t) { called = true; }, &handle),
              TransferStatus::NoDevice);
    EXPECT_FALSE(called);
    EXPECT_EQ(backend.clearHalt(0x02), TransferStatus::Success);
    EXPECT_EQ(layer->halted, 0x02);
    EXPECT_EQ(backend.resetPort(), TransferStatus::NotResponding);
}

// Carries the backend's transfers to a simulated controller, completing them on its own thread.
class SimulatedLayer final : public TransferLayer {
public:
    explicit SimulatedLayer(std::shared_ptr<sim::Norq3Device> device)
        : m_device(std::move(device))
        , m_sim(m_device)
    {
    }

    TransferStatus submit(LayerTransfer *transfer) override
    {
        // A control transfer's setup is rebuilt from its first 8 bytes (16-bit fields
        // little-endian) and its request code recorded.
        if (transfer->type == TransferType::Control) {
            const std::uint8_t *p = transfer->buffer.data();
            const Setup setup{p[0], p[1], std::uint16_t(p[2] | p[3] << 8), std::uint16_t(p[4] | p[5] << 8),
                              std::uint16_t(p[6] | p[7] << 8)};
            {
                std::lock_guard lock(m_mutex);
                m_controlRequests.push_back(setup.request);
            }
            // The control transfer runs on the worker pool with only the data stage, the buffer
            // after its 8 setup bytes, so done is not called from inside submit.
            m_completions.queue([this, transfer, setup] {
                m_sim.control(setup, transfer->buffer.subspan(8), [transfer](TransferStatus s, std::size_t n) {
                    transfer->done(s, n);
                });
            });
            return TransferStatus::Success;
        }
        // Bulk and interrupt transfers go straight to the simulated backend; the completion drops
        // the transfer's handle from the map before calling done, so a later cancel finds nothing.
        TransferHandle handle = 0;
        const TransferStatus status = m_sim.submit(
            transfer->endpoint, transfer->buffer,
            [this, transfer](TransferStatus s, std::size_t n) {
                {
                    std::lock_guard lock(m_mutex);
                    m_handles.erase(transfer);
                }
                transfer->done(s, n);
            },
            &handle);
        // A handle is stored only for a transfer the backend accepted; a refused one is not in
        // flight and is never cancelled.
        if (status == TransferStatus::Success) {
            std::lock_guard lock(m_mutex);
            m_handles[transfer] = handle;
        }
        return status;
    }
    void cancel(LayerTransfer *transfer) override
    {
        TransferHandle handle = 0;
        {
            std::lock_guard lock(m_mutex);
            // The lock is released before m_sim.cancel is called, and the completion callback
            // locks the same mutex to erase its entry.
            if (const auto found = m_handles.find(transfer); found != m_handles.end())
                handle = found->second;
        }
        // A handle of 0 means the transfer is not in flight, so nothing is cancelled.
        if (handle)
            m_sim.cancel(handle);
    }
    TransferStatus clearHalt(std::uint8_t endpoint) override { return m_sim.clearHalt(endpoint); }
    TransferStatus resetDevice() override { return m_sim.resetPort(); }
    // The layer counts as connected exactly when the simulated port reports a connection.
    bool connected() override { return m_sim.portStatus().connected; }
    TransferStatus setConfiguration(std::uint8_t value) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_configurations.push_back(value);
        }
        return m_sim.setConfiguration(value);
    }
    TransferStatus setAlternateSetting(std::uint8_t interface, std::uint8_t alternate) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_alternateSettings.emplace_back(interface, alternate);
        }
        return m_sim.setInterface(interface, alternate);
    }

    // Each accessor returns a copy taken under the lock, so the test reads it while transfers keep
    // being recorded on other threads.
    std::vector<std::uint8_t> controlRequests()
    {
        std::lock_guard lock(m_mutex);
        return m_controlRequests;
    }
    std::vector<std::uint8_t> configurations()
    {
        std::lock_guard lock(m_mutex);
        return m_configurations;
    }
    std::vector<std::pair<std::uint8_t, std::uint8_t>> alternateSettings()
    {
        std::lock_guard lock(m_mutex);
        return m_alternateSettings;
    }

private:
    std::shared_ptr<sim::Norq3Device> m_device;
    SimBackend m_sim;
    std::mutex m_mutex;
    std::map<LayerTransfer *, TransferHandle> m_handles;
    std::vector<std::uint8_t> m_controlRequests;
    std::vector<std::uint8_t> m_configurations;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> m_alternateSettings;
    // Declared last, this pool is destroyed first, before the backend, the mutex and the maps its
    // queued jobs use.
    kwdm::WorkerPool m_completions{4, 0, std::chrono::seconds(2)};
};

class LibusbDriverTest : public DriverFixture {};

TEST_F(LibusbDriverTest, DriverWorksThroughTheBackend)
{
    auto device = std::make_shared<sim::Norq3Device>();
    kwdm::DEVICE_OBJECT *pdo = CreatePhysicalDevice(
        std::make_shared<LibusbBackend>(std::make_shared<SimulatedLayer>(device)));
    // Adding the PDO makes the driver start the unit through the backend, so the layer has to
    // carry its configuration and control requests too.
    ASSERT_EQ(m_pnp->addDevice(pdo), kwdm::STATUS_SUCCESS);
    kwdm::FILE_OBJECT *file = open(0);
    ASSERT_NE(file, nullptr);
    openEvents(file);
    const kwdm::IoResult version = control(file, machine::CMD_VERSION, {}, machine::VersionRecord::kSize);
    // The driver version is the little-endian 32-bit word at byte 6 of the version record.
    EXPECT_EQ(machine::le::GetU32(version.output, 6), machine::kDriverVersion);
    const auto moves = Moves(400);
    EXPECT_EQ(write(file, Bytes(moves)).status, kwdm::STATUS_SUCCESS);
    device->waitIdle();
    EXPECT_EQ(device->recordLog(), moves);
}

TEST_F(LibusbDriverTest, AlternateSettingIsSelectedThroughTheLayerAndPollsCarryItsPackets)
{
    sim::Norq3Settings settings;
    // The controller offers alternate setting 1, so the driver has to select it once it configures
    // the device.
    settings.alternateSetting1 = true;
    auto device = std::make_shared<sim::Norq3Device>(settings);
    auto layer = std::make_shared<SimulatedLayer>(device);
    kwdm::DEVICE_OBJECT *pdo = CreatePhysicalDevice(std::make_shared<LibusbBackend>(layer));
    ASSERT_EQ(m_pnp->addDevice(pdo), kwdm::STATUS_SUCCESS);
    // Configuration 1 and, on interface 0, alternate setting 1 went to the device through the
    // layer's own calls.
    EXPECT_EQ(layer->configurations(), std::vector<std::uint8_t>{1});
    EXPECT_EQ(layer->alternateSettings(), (std::vector<std::pair<std::uint8_t, std::uint8_t>>{{0, 1}}));
    // None of the control requests the driver sent was a raw SET_CONFIGURATION or SET_INTERFACE.
    for (const std::uint8_t request : layer->controlRequests()) {
        EXPECT_NE(request, sim::kRequestSetConfiguration);
        EXPECT_NE(request, sim::kRequestSetInterface);
    }
    // The device itself is in its alternate setting 1, so the driver's 28-byte polls work.
    std::uint8_t alternate = 0xFF;
    // GET_INTERFACE is sent to the simulated device directly, bypassing driver and backend,
    // reading one byte for interface 0.
    const sim::SetupPacket getInterface{sim::kDirectionIn | sim::kRecipientInterface, sim::kRequestGetInterface, 0, 0,
                                        1};
    ASSERT_EQ(device->controlTransfer(getInterface, {&alternate, 1}).status, sim::UsbStatus::Success);
    EXPECT_EQ(alternate, 1);
    kwdm::FILE_OBJECT *file = open(0);
    ASSERT_NE(file, nullptr);
    const auto events = openEvents(file);
    // A 28-byte packet whose first byte reports an input change; events[0] is signalled once a
    // poll has carried it to the driver.
    std::vector<std::uint8_t> packet(28, 0);
    packet[0] = std::uint8_t(machine::kInterruptInputsChanged);
    device->queueInterruptPacket(packet);
    EXPECT_TRUE(events->events[0]->wait(std::chrono::seconds(30)));
}

} // namespace
} // namespace drivertest
