/*
 * Implements the bus driver's physical device object, which turns a function driver's URBs and
 * internal requests into calls on the Backend kept in the device extension. Requests the backend
 * answers at once (configuration, pipe reset, port status and reset, refused URBs) are completed
 * inside the dispatch call through CompleteNow. Control and bulk/interrupt transfers are marked
 * pending, given a cancel routine by Arm, handed to the backend, and completed by Finish from the
 * backend's completion. A shared Pending record, read and written under the cancel spin lock,
 * links the completion and the cancel routine. Plug and Play and power requests are completed here
 * without forwarding.
 */
#include "driver/usb/usb_bus.h"

#include "driver/kwdm/irql.h"
#include "driver/kwdm/spin_lock.h"
#include "driver/kwdm/usb.h"

#include <atomic>
#include <map>
#include <mutex>

namespace usb {

using namespace kwdm;

namespace {

constexpr std::uint8_t kRequestGetDescriptor = 0x06;
constexpr std::uint8_t kDirectionIn = 0x80;
constexpr std::uint8_t kTypeVendor = 0x40;

// A pipe handle is this tag ORed with the endpoint address, so endpoint 0x81 gets handle 0x5081.
constexpr USBD_PIPE_HANDLE kPipeTag = 0x5000;

USBD_PIPE_HANDLE PipeHandle(std::uint8_t endpoint)
{
    return kPipeTag | endpoint;
}

bool EndpointOf(USBD_PIPE_HANDLE handle, std::uint8_t *endpoint)
{
    // Any handle whose bits above the low byte differ from the tag is refused, so 0x5081 yields
    // endpoint 0x81 but 0x6081 yields false.
    if ((handle & ~USBD_PIPE_HANDLE(0xFF)) != kPipeTag)
        return false;
    *endpoint = std::uint8_t(handle & 0xFF);
    return true;
}

struct BusExtension {
    std::shared_ptr<Backend> backend;
    // Stays 0 until a SELECT_CONFIGURATION with a nonzero value succeeds; bulk and interrupt
    // transfers are refused while it is 0.
    std::uint8_t configuration = 0;
};

DRIVER_OBJECT &BusDriver();

// A transfer in progress: shared by the completion and the cancel routine so neither touches
// the request after the other has let it go.
struct Pending {
    IRP *irp = nullptr;
    URB *urb = nullptr;
    Backend *backend = nullptr;
    TransferHandle handle = 0;
    // Set by Submitted once the backend has returned a handle; before that, a cancel can only
    // record cancelRequested.
    bool submitted = false;
    bool cancelRequested = false;
    bool done = false;
};

// Runs with the cancel spin lock already held and must release it. A cancel that comes before the
// backend returns a handle is only recorded here, and Submitted forwards it later.
void CancelTransfer(DEVICE_OBJECT *, IRP *irp)
{
    auto *pending = static_cast<Pending *>(irp->DriverContext[0]);
    pending->cancelRequested = true;
    if (pending->submitted && !pending->done)
        pending->backend->cancel(pending->handle);
    IoReleaseCancelSpinLock(irp->CancelIrql);
}

void Finish(const std::shared_ptr<Pending> &pending, TransferStatus status, std::size_t actual, bool transfer)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // Once done is set and the cancel routine is cleared under the lock, a later cancel can no
    // longer reach the request or call cancel() on the backend.
    pending->done = true;
    IoSetCancelRoutine(pending->irp, nullptr);
    IoReleaseCancelSpinLock(irql);

    IRP *irp = pending->irp;
    URB *urb = pending->urb;
    urb->UrbHeader.Status = UsbdStatusOf(status);
    // The byte count goes into the URB member that matches the request: `transfer` marks
    // bulk/interrupt, otherwise the URB function picks vendor or descriptor.
    if (transfer)
        urb->UrbBulkOrInterruptTransfer.TransferBufferLength = std::uint32_t(actual);
    else if (urb->UrbHeader.Function == URB_FUNCTION_VENDOR_DEVICE)
        urb->UrbControlVendorClassRequest.TransferBufferLength = std::uint32_t(actual);
    else
        urb->UrbControlDescriptorRequest.TransferBufferLength = std::uint32_t(actual);
    irp->IoStatus.Status = NtStatusOf(status);
    irp->IoStatus.Information = 0;
    KIRQL old;
    // The backend may call this from its own thread or from inside control(), so completion is
    // done at DISPATCH_LEVEL whichever thread that is.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    IoCompleteRequest(irp);
    KeLowerIrql(old);
}

// Marks the request pending with a cancel routine; false when it was cancelled already (it is
// then completed).
bool Arm(const std::shared_ptr<Pending> &pending)
{
    IRP *irp = pending->irp;
    // Marked pending before anything can complete the request, because every caller returns
    // STATUS_PENDING once Arm has run.
    IoMarkIrpPending(irp);
    irp->DriverContext[0] = pending.get();
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    IoSetCancelRoutine(irp, CancelTransfer);
    // A cancel that came before the routine was installed never calls it. If clearing the routine
    // here still returns it, this code owns the cancellation and completes the request as
    // cancelled.
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
        IoReleaseCancelSpinLock(irql);
        pending->done = true;
        pending->urb->UrbHeader.Status = USBD_STATUS_CANCELED;
        irp->IoStatus.Status = STATUS_CANCELLED;
        IoCompleteRequest(irp);
        return false;
    }
    IoReleaseCancelSpinLock(irql);
    return true;
}

void Submitted(const std::shared_ptr<Pending> &pending, TransferHandle handle)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    pending->handle = handle;
    pending->submitted = true;
    // The backend's cancel() never runs a completion inside the call, so calling it under the spin
    // lock cannot re-enter Finish's acquisition. A control completion that already ran inside
    // control() has set done, so the handle is not cancelled.
    if (pending->cancelRequested && !pending->done)
        pending->backend->cancel(handle);
    IoReleaseCancelSpinLock(irql);
}

NTSTATUS CompleteNow(IRP *irp, URB *urb, TransferStatus status)
{
    // Port requests have no URB and pass null.
    if (urb)
        urb->UrbHeader.Status = UsbdStatusOf(status);
    const NTSTATUS nt = NtStatusOf(status);
    irp->IoStatus.Status = nt;
    IoCompleteRequest(irp);
    return nt;
}

// The configuration and the alternate setting go through the backend's own calls, so that the
// operating system's view of the device follows them.
NTSTATUS SelectConfiguration(BusExtension *bus, IRP *irp, URB *urb)
{
    auto &select = urb->UrbSelectConfiguration;
    // Byte 5 of a standard configuration descriptor is its configuration value; a null descriptor
    // selects none (0).
    const std::uint8_t value = select.ConfigurationDescriptor ? select.ConfigurationDescriptor[5] : 0;
    TransferStatus status = bus->backend->setConfiguration(value);
    // The alternate setting is selected only when a configuration was chosen and the requested
    // alternate is not 0.
    if (status == TransferStatus::Success && value && select.Interface.AlternateSetting)
        status = bus->backend->setInterface(select.Interface.InterfaceNumber, select.Interface.AlternateSetting);
    // On failure the stored configuration, the configuration handle and the pipe handles are left
    // as they were.
    if (status == TransferStatus::Success) {
        bus->configuration = value;
        // For example, value 1 gives handle 0xC1, and deselecting gives 0.
        select.ConfigurationHandle = value ? USBD_CONFIGURATION_HANDLE(0xC0 | value) : 0;
        for (USBD_PIPE_INFORMATION &pipe : select.Interface.Pipes)
            pipe.PipeHandle = PipeHandle(pipe.EndpointAddress);
    }
    return CompleteNow(irp, urb, status);
}

NTSTATUS SubmitUrb(BusExtension *bus, IRP *irp, URB *urb)
{
    switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_SELECT_CONFIGURATION:
        return SelectConfiguration(bus, irp, urb);
    case URB_FUNCTION_RESET_PIPE: {
        std::uint8_t endpoint = 0;
        if (!EndpointOf(urb->UrbPipeRequest.PipeHandle, &endpoint))
            return CompleteNow(irp, urb, TransferStatus::Invalid);
        return CompleteNow(irp, urb, bus->backend->clearHalt(endpoint));
    }
    case URB_FUNCTION_VENDOR_DEVICE:
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
        Setup setup;
        std::span<std::uint8_t> data;
        if (urb->UrbHeader.Function == URB_FUNCTION_VENDOR_DEVICE) {
            const auto &vendor = urb->UrbControlVendorClassRequest;
            const bool in = vendor.TransferFlags & USBD_TRANSFER_DIRECTION_IN;
            // For example, an IN vendor request gets request type 0xC0 and an OUT one gets 0x40.
            setup = {std::uint8_t(kTypeVendor | (in ? kDirectionIn : 0)), vendor.Request, vendor.Value, vendor.Index,
                     std::uint16_t(vendor.TransferBufferLength)};
            data = {static_cast<std::uint8_t *>(vendor.TransferBuffer), vendor.TransferBufferLength};
        } else {
            const auto &descriptor = urb->UrbControlDescriptorRequest;
            // wValue carries the descriptor type in its high byte, so type 2 with index 0 gives
            // 0x0200; wIndex carries the language id.
            setup = {kDirectionIn, kRequestGetDescriptor, std::uint16_t(descriptor.DescriptorType << 8 | descriptor.Index),
                     descriptor.LanguageId, std::uint16_t(descriptor.TransferBufferLength)};
            data = {static_cast<std::uint8_t *>(descriptor.TransferBuffer), descriptor.TransferBufferLength};
        }
        // A null buffer is accepted only for a zero-length request.
        if (!data.data() && setup.length)
            return CompleteNow(irp, urb, TransferStatus::Invalid);
        // The completion lambda holds the shared_ptr, which keeps the record alive after SubmitUrb
        // returns; the IRP holds only a raw pointer to it.
        auto pending = std::make_shared<Pending>(Pending{irp, urb, bus->backend.get()});
        // The request was already completed as cancelled, and it is marked pending, so
        // STATUS_PENDING is still the right answer.
        if (!Arm(pending))
            return STATUS_PENDING;
        const TransferHandle handle = bus->backend->control(
            setup, data, [pending](TransferStatus status, std::size_t actual) { Finish(pending, status, actual, false); });
        Submitted(pending, handle);
        return STATUS_PENDING;
    }
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER: {
        auto &transfer = urb->UrbBulkOrInterruptTransfer;
        std::uint8_t endpoint = 0;
        if (!EndpointOf(transfer.PipeHandle, &endpoint) || bus->configuration == 0)
            return CompleteNow(irp, urb, TransferStatus::Invalid);
        auto *buffer = static_cast<std::uint8_t *>(transfer.TransferBuffer);
        // When the URB carries no virtual address, the buffer comes from the system mapping of its
        // MDL.
        if (!buffer && transfer.TransferBufferMDL)
            buffer = static_cast<std::uint8_t *>(MmGetSystemAddressForMdlSafe(transfer.TransferBufferMDL));
        auto pending = std::make_shared<Pending>(Pending{irp, urb, bus->backend.get()});
        if (!Arm(pending))
            return STATUS_PENDING;
        TransferHandle handle = 0;
        const TransferStatus status = bus->backend->submit(
            endpoint, {buffer, transfer.TransferBufferLength},
            [pending](TransferStatus result, std::size_t actual) { Finish(pending, result, actual, true); }, &handle);
        // On failure the backend never calls the completion, so the request is completed here with
        // 0 bytes.
        if (status != TransferStatus::Success)
            Finish(pending, status, 0, true);
        else
            Submitted(pending, handle);
        return STATUS_PENDING;
    }
    default:
        return CompleteNow(irp, urb, TransferStatus::Invalid);
    }
}

NTSTATUS BusInternalControl(DEVICE_OBJECT *pdo, IRP *irp)
{
    auto *bus = static_cast<BusExtension *>(pdo->DeviceExtension);
    IO_STACK_LOCATION *stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_INTERNAL_USB_SUBMIT_URB:
        return SubmitUrb(bus, irp, static_cast<URB *>(stack->Parameters.Others.Argument1));
    case IOCTL_INTERNAL_USB_GET_PORT_STATUS: {
        // The port state is written as flag bits into the caller's 32-bit word at Argument1.
        const Port port = bus->backend->portStatus();
        *static_cast<std::uint32_t *>(stack->Parameters.Others.Argument1) =
            (port.connected ? USBD_PORT_CONNECTED : 0) | (port.enabled ? USBD_PORT_ENABLED : 0);
        return CompleteNow(irp, nullptr, TransferStatus::Success);
    }
    case IOCTL_INTERNAL_USB_RESET_PORT:
        return CompleteNow(irp, nullptr, bus->backend->resetPort());
    default:
        irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
        IoCompleteRequest(irp);
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

NTSTATUS BusPnp(DEVICE_OBJECT *, IRP *irp)
{
    IO_STACK_LOCATION *stack = IoGetCurrentIrpStackLocation(irp);
    // REMOVE and unlisted minor codes keep the status already in the IRP, and the listed ones
    // succeed.
    NTSTATUS status = irp->IoStatus.Status;
    switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
        status = STATUS_SUCCESS;
        break;
    case IRP_MN_QUERY_CAPABILITIES: {
        DEVICE_CAPABILITIES *caps = stack->Parameters.DeviceCapabilities.Capabilities;
        // Every system state maps to D3 except Working, which maps to D0.
        caps->DeviceState.fill(PowerDeviceD3);
        caps->DeviceState[PowerSystemWorking] = PowerDeviceD0;
        status = STATUS_SUCCESS;
        break;
    }
    case IRP_MN_REMOVE_DEVICE:
    default:
        break;
    }
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp);
    return status;
}

NTSTATUS BusPower(DEVICE_OBJECT *, IRP *irp)
{
    // Each power request succeeds with no state change.
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp);
    return STATUS_SUCCESS;
}

DRIVER_OBJECT &BusDriver()
{
    // Built once on first use, so all device objects share one dispatch table.
    static DRIVER_OBJECT driver = [] {
        DRIVER_OBJECT d;
        d.MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = BusInternalControl;
        d.MajorFunction[IRP_MJ_PNP] = BusPnp;
        d.MajorFunction[IRP_MJ_POWER] = BusPower;
        return d;
    }();
    return driver;
}

void DestroyBusExtension(void *extension)
{
    // Counterpart of the placement new in CreatePhysicalDevice; it releases the extension's
    // reference to the backend.
    static_cast<BusExtension *>(extension)->~BusExtension();
}

// Atomic so that concurrent creations get distinct names, starting at USBPDO-0.
std::atomic<int> g_pdoCounter{0};

} // namespace

USBD_STATUS UsbdStatusOf(TransferStatus status)
{
    switch (status) {
    case TransferStatus::Success: return USBD_STATUS_SUCCESS;
    case TransferStatus::Stall: return USBD_STATUS_STALL_PID;
    case TransferStatus::Timeout: return USBD_STATUS_TIMEOUT;
    case TransferStatus::NotResponding: return USBD_STATUS_DEV_NOT_RESPONDING;
    case TransferStatus::Cancelled: return USBD_STATUS_CANCELED;
    case TransferStatus::NoDevice: return USBD_STATUS_DEVICE_GONE;
    case TransferStatus::Overflow: return USBD_STATUS_BUFFER_OVERRUN;
    case TransferStatus::Invalid: return USBD_STATUS_INVALID_PARAMETER;
    }
    // Reached only for a value outside the enumerators.
    return USBD_STATUS_INVALID_PARAMETER;
}

NTSTATUS NtStatusOf(TransferStatus status)
{
    switch (status) {
    case TransferStatus::Success: return STATUS_SUCCESS;
    case TransferStatus::Timeout: return STATUS_IO_TIMEOUT;
    case TransferStatus::Cancelled: return STATUS_CANCELLED;
    case TransferStatus::NoDevice: return STATUS_DEVICE_NOT_CONNECTED;
    case TransferStatus::Invalid: return STATUS_INVALID_PARAMETER;
    // These three outcomes all become STATUS_UNSUCCESSFUL; the URB's USBD status still tells them
    // apart.
    case TransferStatus::Stall:
    case TransferStatus::NotResponding:
    case TransferStatus::Overflow: return STATUS_UNSUCCESSFUL;
    }
    return STATUS_UNSUCCESSFUL;
}

DEVICE_OBJECT *CreatePhysicalDevice(std::shared_ptr<Backend> backend)
{
    const std::u16string name = u"\\Device\\USBPDO-" + Widen(std::to_string(g_pdoCounter++));
    DEVICE_OBJECT *pdo = nullptr;
    if (!NT_SUCCESS(IoCreateDevice(&BusDriver(), sizeof(BusExtension), &name, FILE_DEVICE_UNKNOWN, 0, false, &pdo)))
        return nullptr;
    // The extension memory is raw, sized by IoCreateDevice, so the BusExtension is constructed in
    // place.
    new (pdo->DeviceExtension) BusExtension{std::move(backend)};
    pdo->DestroyExtension = DestroyBusExtension;
    // Cleared last, after the extension and its destructor hook are in place.
    pdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return pdo;
}

} // namespace usb
