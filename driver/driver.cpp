// Driver entry, device objects, create and close, the remove lock, and the device-control
// dispatch with its vendor requests.

#include "driver/device_extension.h"
#include "driver/log.h"
#include "machine/command_set.h"

#include "driver/kwdm/pool.h"
#include "driver/kwdm/power.h"

#include <algorithm>
#include <cstring>
#include <sys/utsname.h>

namespace kavelusb {

// Device interface class registered for every device in AddDevice.
const GUID GUID_DEVINTERFACE_KAVELUSB = {0x076E2279, 0x71E6, 0x4075, {0x9D, 0x27, 0x36, 0x48, 0xF3, 0x54, 0xB3, 0xCC}};

namespace {

constexpr ULONG TAG_DV02 = PoolTag("DV02");
constexpr ULONG TAG_KU05 = PoolTag("KU05");

// Starts at -1 so the first AddDevice gets device number 0, named \Device\KAVELUSB0.
std::atomic<int> g_deviceCounter{-1};
char16_t *g_serviceKeyCopy = nullptr;

// Time limits: 500 ms for the vendor gate and the pause notification, 3000 ms for a device reset
// in progress, 5000 ms for a URB, and 5000 ms before a slow removal is logged. kLinkTries bounds
// how many symbolic link names are tried.
constexpr auto kVendorWait = std::chrono::milliseconds(500);
constexpr auto kResetWait = std::chrono::milliseconds(3000);
constexpr auto kUrbWait = std::chrono::milliseconds(5000);
constexpr auto kRemoveLogAfter = std::chrono::milliseconds(5000);
constexpr int kLinkTries = 18;

void DestroyExtension(void *extension)
{
    // Runs the destructor of the extension built by placement new in AddDevice; the storage itself
    // belongs to the device object.
    static_cast<DEVICE_EXTENSION *>(extension)->~DEVICE_EXTENSION();
}

NTSTATUS OnUrbComplete(DEVICE_OBJECT *, IRP *, void *context)
{
    KeSetEvent(static_cast<KEVENT *>(context));
    // Stops completion here so SendAwaitUrb keeps the request, reads its status and frees it
    // itself with IoFreeIrp.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Takes the events of an OpenRecord; fails without changing anything when one is missing.
NTSTATUS ReferenceOpenEvents(DEVICE_EXTENSION *pdx, IRP *Irp, const machine::OpenRecord &record)
{
    PKEVENT input, paused, removed, error;
    // Each handle is resolved in turn, and a failure skips the rest. The error event is optional
    // and is taken only when its handle is nonzero.
    NTSTATUS status = ObReferenceObjectByHandle(Irp->RequestorHandles, record.inputUpdate, &input);
    if (NT_SUCCESS(status))
        status = ObReferenceObjectByHandle(Irp->RequestorHandles, record.motorPaused, &paused);
    if (NT_SUCCESS(status))
        status = ObReferenceObjectByHandle(Irp->RequestorHandles, record.deviceRemoved, &removed);
    if (NT_SUCCESS(status) && record.errorEvent != 0)
        status = ObReferenceObjectByHandle(Irp->RequestorHandles, record.errorEvent, &error);
    if (!NT_SUCCESS(status)) {
        KTrace(pdx, "KAVELUSB: ObReferenceObjectByHandle failed %x \r\n", unsigned(status));
        return status;
    }
    KIRQL oldirql;
    KeAcquireSpinLock(&pdx->EventLock, &oldirql);
    // Swapping publishes the new events under EventLock and leaves the old ones in the locals.
    std::swap(pdx->InputUpdate, input);
    std::swap(pdx->MotorPaused, paused);
    std::swap(pdx->pEventDeviceRemoved, removed);
    std::swap(pdx->ErrorEvent, error);
    KeReleaseSpinLock(&pdx->EventLock, oldirql);
    // The events replaced are let go here, outside the lock.
    return STATUS_SUCCESS;
}

// Reads one event member under EventLock, so it is never read in the middle of a swap from
// ReferenceOpenEvents.
PKEVENT EventOf(DEVICE_EXTENSION *pdx, PKEVENT DEVICE_EXTENSION::*member)
{
    KIRQL oldirql;
    KeAcquireSpinLock(&pdx->EventLock, &oldirql);
    PKEVENT event = pdx->*member;
    KeReleaseSpinLock(&pdx->EventLock, oldirql);
    return event;
}

std::string SystemText()
{
    utsname name{};
    // Falls back to a placeholder text when uname fails.
    if (::uname(&name) != 0)
        return "?? ";
    return std::string(name.sysname) + " " + name.release;
}

} // namespace

const char *StateName(DEVSTATE state)
{
    static const char *const names[] = {"STOPPED", "WORKING", "PENDINGSTOP", "PENDINGREMOVE", "SURPRISEREMOVED",
                                        "REMOVED"};
    // The state indexes the table directly, so it must be one of the six listed states.
    return names[state];
}

// ---- Entry and device objects

NTSTATUS DriverEntry(DRIVER_OBJECT *DriverObject, const DriverParameters &parameters)
{
    ResetLogForLoad();
    SetLogPath(parameters.LogPath);
    DebugLevel = parameters.DebugLevel;
    DebuggerOutput = parameters.DebuggerOutput;
    KTrace(nullptr, "KAVELUSB: RegistryPath - %s ntStatus %x DebugLevel %d\r\n", "Parameters", 0u,
           int(DebugLevel));
    KTrace(nullptr, "KAVELUSB:  %s %s \r\n", SystemText().c_str(), sizeof(void *) == 8 ? "64bit" : "32bit");
    KTrace(nullptr, "KAVELUSB: %s - %s %s\r\n", "4.2 Build 918", __DATE__, __TIME__);

    static const char16_t kServiceKey[] = u"kavelusb";
    // The service key name is copied into paged pool and kept until DriverUnload; if this
    // allocation fails, the driver load fails.
    g_serviceKeyCopy = static_cast<char16_t *>(ExAllocatePoolWithTag(PagedPool, sizeof kServiceKey, TAG_DV02));
    if (!g_serviceKeyCopy) {
        KTrace(nullptr, "KAVELUSB:  - Unable to allocate %d bytes for copy of service key name\r\n",
               int(sizeof kServiceKey));
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    std::memcpy(g_serviceKeyCopy, kServiceKey, sizeof kServiceKey);

    DriverObject->DriverUnload = DriverUnload;
    DriverObject->DriverExtension.AddDevice = AddDevice;
    DriverObject->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
    DriverObject->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
    DriverObject->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
    DriverObject->MajorFunction[IRP_MJ_READ] = DispatchReadWrite;
    DriverObject->MajorFunction[IRP_MJ_WRITE] = DispatchReadWrite;
    DriverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
    DriverObject->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternalControl;
    DriverObject->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = ProcessSysControlIrp;
    DriverObject->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    DriverObject->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    KTrace(nullptr, "KAVELUSB:  - Using ExInitializeWorkItem routines\r\n");
    return STATUS_SUCCESS;
}

void DriverUnload(DRIVER_OBJECT *)
{
    // Frees the service key copy made in DriverEntry.
    ExFreePool(g_serviceKeyCopy);
    g_serviceKeyCopy = nullptr;
}

NTSTATUS AddDevice(DRIVER_OBJECT *DriverObject, DEVICE_OBJECT *pdo)
{
    // Pre-incrementing from -1 numbers the devices 0, 1, 2, and so on.
    const int number = ++g_deviceCounter;
    const std::u16string name = u"\\Device\\KAVELUSB" + Widen(std::to_string(number));
    DEVICE_OBJECT *fdo = nullptr;
    NTSTATUS status = IoCreateDevice(DriverObject, sizeof(DEVICE_EXTENSION), &name, FILE_DEVICE_UNKNOWN,
                                     FILE_DEVICE_SECURE_OPEN, false, &fdo);
    if (!NT_SUCCESS(status)) {
        KTrace(nullptr, "KAVELUSB:  - IoCreateDevice failed - %X\r\n", unsigned(status));
        return status;
    }
    // The extension is built in place in the device object's storage, and DestroyExtension is
    // registered to run its destructor.
    auto *pdx = new (fdo->DeviceExtension) DEVICE_EXTENSION;
    fdo->DestroyExtension = DestroyExtension;
    KDebug(pdx, "KAVELUSB:  - AddDevice %s %p %p\r\n", Narrow(name).c_str(), static_cast<void *>(fdo),
           static_cast<void *>(pdo));
    pdx->DeviceObject = fdo;
    pdx->Pdo = pdo;
    pdx->state = STOPPED;

    // Undoes setup after any later failure: it detaches only if the device was attached, then
    // deletes the device object.
    const auto cleanUp = [&](NTSTATUS failure) {
        DeleteInterruptUrb(fdo);
        if (pdx->LowerDeviceObject)
            IoDetachDevice(pdx->LowerDeviceObject);
        IoDeleteDevice(fdo);
        return failure;
    };

    pdx->LowerDeviceObject = IoAttachDeviceToDeviceStack(fdo, pdo);
    if (!pdx->LowerDeviceObject) {
        KTrace(pdx, "KAVELUSB:  - IoAttachDeviceToDeviceStack failed\r\n");
        return cleanUp(STATUS_DEVICE_REMOVED);
    }
    // Reads and writes use direct I/O, and the power flag asks for power requests at
    // PASSIVE_LEVEL.
    fdo->Flags |= DO_DIRECT_IO | DO_POWER_PAGABLE;
    status = IoRegisterDeviceInterface(pdo, GUID_DEVINTERFACE_KAVELUSB, &pdx->InterfaceName);
    if (!NT_SUCCESS(status)) {
        KTrace(pdx, "KAVELUSB:  - IoRegisterDeviceInterface failed - %8.8lX\r\n", static_cast<unsigned long>(status));
        return cleanUp(status);
    }
    POWER_STATE state;
    state.DeviceState = PowerDeviceD0;
    PoSetPowerState(fdo, DevicePowerState, state);

    // The read/write queue starts stalled; see InitializeQueue.
    InitializeQueue(&pdx->dqReadWrite, StartIo);
    status = CreateInterruptUrb(fdo);
    if (!NT_SUCCESS(status))
        return cleanUp(status);

    std::array<std::uint8_t, machine::VersionRecord::kSize> version{};
    // The version is read before the link is made. Its result is not checked, so on failure the
    // zeroed buffer gives unit 0 and the link KAVELUSB1.
    SendVendorRequest(pdx, nullptr, true, machine::CMD_VERSION, 0, 0, version.data(), std::uint32_t(version.size()));
    // The unit number is the little-endian 16-bit field at byte 14 of the version record. Links
    // are numbered from 1, so unit 2 gives \DosDevices\KAVELUSB3.
    const unsigned unit = machine::le::GetU16(version, 14);
    const std::u16string number1 = Widen(std::to_string(unit + 1));
    std::u16string link = u"\\DosDevices\\KAVELUSB" + number1;
    // When a name is taken, the number text is appended again: KAVELUSB3, then KAVELUSB33, then
    // KAVELUSB333, up to kLinkTries names before giving up.
    for (int tries = 1;; ++tries) {
        status = IoCreateUnprotectedSymbolicLink(link, name);
        if (NT_SUCCESS(status))
            break;
        if (tries == kLinkTries) {
            KTrace(pdx, "KAVELUSB:  - Can't IoCreateUnprotectedSymbolicLink %s dev  %s %x\r\n",
                   Narrow(link).c_str(), Narrow(name).c_str(), unsigned(status));
            return cleanUp(status);
        }
        link += number1;
    }
    KTrace(pdx, "KAVELUSB:  - Created link %s class %s ser %d\r\n", Narrow(link).c_str(),
           Narrow(pdx->InterfaceName).c_str(), int(unit));
    pdx->LinkName = link;
    pdx->LinkCreated = true;
    // Cleared last, because the I/O manager rejects opens while this flag is set, so the device
    // opens only once the link exists.
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

void RemoveDevice(DEVICE_OBJECT *fdo)
{
    auto *pdx = static_cast<DEVICE_EXTENSION *>(fdo->DeviceExtension);
    // The link goes first, so no new opens reach the device while it is torn down.
    if (pdx->LinkCreated) {
        KDebug(pdx, "KAVELUSB:  - Deleteing link %s\r\n", Narrow(pdx->LinkName).c_str());
        IoDeleteSymbolicLink(pdx->LinkName);
        pdx->LinkCreated = false;
    }
    if (pdx->LowerDeviceObject)
        IoDetachDevice(pdx->LowerDeviceObject);
    DeleteInterruptUrb(fdo);
    {
        // The events still referenced are let go with the device.
        KIRQL oldirql;
        KeAcquireSpinLock(&pdx->EventLock, &oldirql);
        // Moving each event out under EventLock empties the extension's fields; the local array
        // lets them go when the block ends.
        PKEVENT events[] = {std::move(pdx->InputUpdate), std::move(pdx->MotorPaused),
                            std::move(pdx->pEventDeviceRemoved), std::move(pdx->ErrorEvent)};
        KeReleaseSpinLock(&pdx->EventLock, oldirql);
    }
    IoDeleteDevice(fdo);
}

// ---- Create, close, cleanup

NTSTATUS DispatchCreate(DEVICE_OBJECT *fdo, IRP *Irp)
{
    auto *pdx = static_cast<DEVICE_EXTENSION *>(fdo->DeviceExtension);
    KDebug(pdx, "KAVELUSB:  - IRP_MJ_CREATE\r\n");
    // Only one open at a time is allowed: a second create raises the count to 2, undoes it and is
    // denied.
    if (++pdx->OpenCount > 1) {
        --pdx->OpenCount;
        return CompleteRequest(Irp, STATUS_ACCESS_DENIED, 0);
    }
    return CompleteRequest(Irp, STATUS_SUCCESS, 0);
}

NTSTATUS DispatchClose(DEVICE_OBJECT *fdo, IRP *Irp)
{
    auto *pdx = static_cast<DEVICE_EXTENSION *>(fdo->DeviceExtension);
    KDebug(pdx, "KAVELUSB:  - IRP_MJ_CLOSE\r\n");
    // Closing the handle also stops the interrupt transfer that CMD_OPEN started.
    StopInterruptUrb(pdx);
    --pdx->OpenCount;
    return CompleteRequest(Irp, STATUS_SUCCESS, 0);
}

// A closing handle takes its waiting requests with it; the I/O manager has already cancelled
// the one in progress.
NTSTATUS DispatchCleanup(DEVICE_OBJECT *fdo, IRP *Irp)
{
    auto *pdx = static_cast<DEVICE_EXTENSION *>(fdo->DeviceExtension);
    // Requests of other handles stay queued; only those of the closing file object are completed
    // as cancelled.
    CleanupRequests(&pdx->dqReadWrite, IoGetCurrentIrpStackLocation(Irp)->FileObject, STATUS_CANCELLED);
    return CompleteRequest(Irp, STATUS_SUCCESS, 0);
}

NTSTATUS DispatchInternalControl(DEVICE_OBJECT *fdo, IRP *Irp)
{
    auto *pdx = static_cast<DEVICE_EXTENSION *>(fdo->DeviceExtension);
    // Passed down unchanged: skipping the stack location gives the lower driver this driver's
    // parameters and sets no completion routine here.
    IoSkipCurrentIrpStackLocation(Irp);
    return IoCallDriver(pdx->LowerDeviceObject, Irp);
}

NTSTATUS ProcessSysControlIrp(DEVICE_OBJECT *fdo, IRP *Irp)
{
    auto *pdx = static_cast<DEVICE_EXTENSION *>(fdo->DeviceExtension);
    KDebug(pdx, "KAVELUSB: Enter ProcessSysControlIrp()\r\n");
    IoSkipCurrentIrpStackLocation(Irp);
    const NTSTATUS status = IoCallDriver(pdx->LowerDeviceObject, Irp);
    KDebug(pdx, "KAVELUSB: Exit ProcessSysControlIrp %x\r\n", unsigned(status));
    return status;
}

NTSTATUS CompleteRequest(IRP *Irp, NTSTATUS status, std::uintptr_t info)
{
    Irp->IoStatus.Status = status;
    Irp->IoStatus.Information = info;
    IoCompleteRequest(Irp);
    // Returns the status so a dispatch routine can complete and return in one step.
    return status;
}

// ---- Remove lock

NTSTATUS AcquireRemoveLock(REMOVE_LOCK *lock)
{
    // The count is raised before removing is checked, so a removal that starts after the check
    // still waits for this holder.
    ++lock->usage;
    if (lock->removing) {
        // A caller refused during removal gives back its count and, if it held the last one, wakes
        // the remover.
        if (--lock->usage == 0)
            KeSetEvent(&lock->evRemove);
        return STATUS_DELETE_PENDING;
    }
    return STATUS_SUCCESS;
}

void ReleaseRemoveLock(REMOVE_LOCK *lock)
{
    if (--lock->usage == 0)
        KeSetEvent(&lock->evRemove);
}

void ReleaseRemoveLockAndWait(DEVICE_EXTENSION *pdx, REMOVE_LOCK *lock)
{
    KDebug(pdx, "KAVELUSB: Start - ReleaseRemoveLockAndWait %d\r\n", lock->usage.load());
    // Marks removal so that new acquires fail, then drops two counts; the event is set only when
    // usage reaches zero.
    lock->removing = true;
    ReleaseRemoveLock(lock);
    ReleaseRemoveLock(lock);
    // Whatever still holds the lock (a transfer, a work item) must end before the device goes;
    // a slow one is reported once and then waited for.
    if (KeWaitForSingleObject(&lock->evRemove, kRemoveLogAfter) == STATUS_TIMEOUT) {
        KTrace(pdx, "KAVELUSB: Exit - Timeout waiting ReleaseRemoveLockAndWait %d\r\n", lock->usage.load());
        KeWaitForSingleObject(&lock->evRemove, std::nullopt);
    }
    KDebug(pdx, "KAVELUSB: Exit - ReleaseRemoveLockAndWait %d\r\n", lock->usage.load());
}

// ---- Device control

const char *GetErrorText(std::uint32_t code)
{
    // Maps the two read and write failure codes to text; any other code gets a generic message.
    switch (code) {
    case 0xE0040301:
        return "Unable to read from USB";
    case 0xE0040302:
        return "Unable to write from USB";
    default:
        return "Unknown Error";
    }
}

NTSTATUS DispatchControl(DEVICE_OBJECT *fdo, IRP *Irp)
{
    auto *pdx = static_cast<DEVICE_EXTENSION *>(fdo->DeviceExtension);
    NTSTATUS status = AcquireRemoveLock(&pdx->RemoveLock);
    if (!NT_SUCCESS(status))
        return CompleteRequest(Irp, status, 0);

    const IO_STACK_LOCATION *stack = IoGetCurrentIrpStackLocation(Irp);
    const std::uint32_t code = stack->Parameters.DeviceIoControl.IoControlCode;
    const std::uint32_t inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    const std::uint32_t outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    auto *buffer = static_cast<std::uint8_t *>(Irp->AssociatedIrp.SystemBuffer);
    const std::uint32_t command = machine::CommandNumber(code);
    KDebug(pdx, "KAVELUSB: DispatchControl %s\r\n", std::string(machine::CommandName(command)).c_str());

    std::uintptr_t info = 0;
    // The code is decoded to a command and re-encoded, and only an exact round trip counts as a
    // known command.
    const bool known = machine::ControlCode(command) == code;
    const machine::CommandLengths minimum = machine::MinimumLengths(command);
    // A known command must meet both minimum buffer lengths before any device traffic happens.
    if (known && (inputLength < minimum.input || outputLength < minimum.output)) {
        status = STATUS_BUFFER_TOO_SMALL;
    } else if (!known) {
        KTrace(pdx, "KAVELUSB:  - Unknown control code %X\r\n", code);
        status = STATUS_INVALID_DEVICE_REQUEST;
    } else {
        // out sends the buffer to the device (no buffer for zero length) and returns its status.
        // in reads into the buffer, stores the status, and sets the byte count only on success.
        const auto out = [&](std::uint8_t request, std::uint32_t length) {
            return SendVendorRequest(pdx, Irp, false, request, 0, 0, length ? buffer : nullptr, length);
        };
        const auto in = [&](std::uint8_t request, std::uint32_t length) {
            status = SendVendorRequest(pdx, Irp, true, request, 0, 0, buffer, length);
            if (NT_SUCCESS(status))
                info = length;
            return status;
        };
        switch (command) {
        case machine::CMD_CLOSE:
            KTrace(pdx, "KAVELUSB: :Close\r\n");
            status = STATUS_SUCCESS;
            break;
        case machine::CMD_SPEED:
            status = out(machine::CMD_SPEED, machine::SpeedRecord::kSize);
            if (!NT_SUCCESS(status))
                KTrace(pdx, "KAVELUSB: : OnSetSpeed returned %x\r\n", unsigned(status));
            break;
        case machine::CMD_PAUSE: {
            const PKEVENT paused = EventOf(pdx, &DEVICE_EXTENSION::MotorPaused);
            // The pause event is cleared before the request is sent, so a notification that
            // arrives during the send is kept. The event is then waited for up to 500 ms.
            if (paused)
                KeClearEvent(paused.get());
            // A nonzero first input byte selects CMD_PAUSE; zero selects CMD_PAUSE_NO_NOTIFY.
            status = out(buffer[0] ? machine::CMD_PAUSE : machine::CMD_PAUSE_NO_NOTIFY, 0);
            if (NT_SUCCESS(status) && paused) {
                status = KeWaitForSingleObject(paused.get(), kVendorWait);
                KTrace(pdx, "KAVELUSB: SetEvent Motor Pause %x\r\n", unsigned(status));
            }
            break;
        }
        case machine::CMD_RESUME:
        case machine::CMD_ABORT:
            status = out(std::uint8_t(command), 0);
            break;
        case machine::CMD_OUTPUT:
            status = out(machine::CMD_OUTPUT, machine::OutputRecord::kSize);
            break;
        case machine::CMD_LCD_COMMAND:
            status = out(machine::CMD_LCD_COMMAND, 1);
            break;
        case machine::CMD_LCD_WRITE:
            // Writes longer than kLcdWriteMaxLength are refused without contacting the device.
            status = inputLength > machine::kLcdWriteMaxLength ? STATUS_INVALID_PARAMETER
                                                               : out(machine::CMD_LCD_WRITE, inputLength);
            break;
        case machine::CMD_VERSION: {
            const NTSTATUS request = SendVendorRequest(pdx, Irp, true, machine::CMD_VERSION, 0, 0, buffer,
                                                       machine::VersionRecord::kSize);
            // The version request always succeeds toward the caller. A failed read leaves zeros,
            // and the driver fields, including the error count, are stamped in either way.
            if (!NT_SUCCESS(request))
                std::fill_n(buffer, machine::VersionRecord::kSize, 0);
            machine::StampDriverFields(std::span<std::uint8_t, machine::VersionRecord::kSize>(buffer,
                                                                                             machine::VersionRecord::kSize),
                                       pdx->ErrorCount.load());
            status = STATUS_SUCCESS;
            info = machine::VersionRecord::kSize;
            break;
        }
        case machine::CMD_GET_ERROR_STR: {
            const std::string_view text = GetErrorText(machine::le::GetU32({buffer, inputLength}, 0));
            // The text is cut to fit with its terminating zero. For example, "Unknown Error" (13
            // characters) with an 8-byte output buffer copies 7 characters and reports 8 bytes.
            const std::size_t n = std::min<std::size_t>(text.size(), outputLength - 1);
            std::copy_n(text.begin(), n, buffer);
            buffer[n] = 0;
            info = n + 1;
            status = STATUS_SUCCESS;
            break;
        }
        case machine::CMD_ENC_UPDATE:
            in(machine::CMD_ENC_UPDATE, machine::EncoderRecord::kSize);
            break;
        case machine::CMD_OPEN: {
            const auto record = machine::FromBytes<machine::OpenRecord>({buffer, inputLength});
            // Opening references the caller's events, resets the device, starts the interrupt
            // transfer and then sends CMD_OPEN. Each step runs only if the previous one succeeded,
            // and a busy result from the start counts as success.
            status = ReferenceOpenEvents(pdx, Irp, *record);
            if (!NT_SUCCESS(status))
                break;
            status = ResetDevice(fdo, 0);
            if (NT_SUCCESS(status)) {
                status = StartInterruptUrb(pdx);
                if (status == STATUS_DEVICE_BUSY)
                    status = STATUS_SUCCESS;
            }
            if (NT_SUCCESS(status))
                status = out(machine::CMD_OPEN, 0);
            break;
        }
        case machine::CMD_SET_HOT_INPUT:
            status = out(machine::CMD_SET_HOT_INPUT, machine::HotInputRecord::kSize);
            break;
        case machine::CMD_GET_INPUT_OUT:
            if (NT_SUCCESS(in(machine::CMD_GET_INPUT_OUT, machine::IoRecord::kSize)))
                KDebug(pdx, "KAVELUSB: GetInput %x Out %x \r\n", machine::le::GetU32({buffer, 8}, 4),
                       machine::le::GetU32({buffer, 8}, 0));
            break;
        case machine::CMD_GET_STATE:
            in(machine::CMD_GET_STATE, machine::kStateWordSize);
            break;
        case machine::CMD_GET_POSITION:
            if (NT_SUCCESS(in(machine::CMD_GET_POSITION, machine::PositionRecord::kSize)))
                KDebug(pdx, "KAVELUSB: GetPosition %d %d %d %d \r\n", machine::le::GetI32({buffer, 16}, 0),
                       machine::le::GetI32({buffer, 16}, 4), machine::le::GetI32({buffer, 16}, 8),
                       machine::le::GetI32({buffer, 16}, 12));
            break;
        case machine::CMD_SET_MOTOR0:
        case machine::CMD_SET_MOTOR1:
        case machine::CMD_SET_MOTOR2:
        case machine::CMD_SET_MOTOR3:
            status = out(std::uint8_t(command), machine::MotorRecord::kSize);
            if (!NT_SUCCESS(status))
                KTrace(pdx, "KAVELUSB: OnSetMotor returned %x \r\n", unsigned(status));
            break;
        default:
            KTrace(pdx, "KAVELUSB:  - Unknown control code %X\r\n", code);
            status = STATUS_INVALID_DEVICE_REQUEST;
            break;
        }
    }
    // Failed requests report no bytes.
    if (!NT_SUCCESS(status))
        info = 0;
    KDebug(pdx, "KAVELUSB: DispatchControl complete status %x info %lx \r\n", unsigned(status),
           static_cast<unsigned long>(info));
    // The remove lock is held across all device traffic of this request.
    ReleaseRemoveLock(&pdx->RemoveLock);
    return CompleteRequest(Irp, status, info);
}

// ---- Vendor requests

NTSTATUS SendVendorRequest(DEVICE_EXTENSION *pdx, IRP *Irp, bool dirIn, std::uint8_t request, std::uint16_t value,
                           std::uint16_t index, void *buffer, std::uint32_t length)
{
    // The URB lives in nonpaged pool and is freed on every return path below.
    URB *urb = PoolNew<URB>(NonPagedPool, TAG_KU05);
    if (!urb) {
        KTrace(pdx, "KAVELUSB: < SendVendorRequest can't allocate URB\r\r\n");
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    UsbBuildVendorRequest(urb, dirIn ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0, request, value, index,
                          buffer, length);
    // Waiting on VendorEvent admits one request at a time; after 500 ms a caller gives up with
    // STATUS_IO_TIMEOUT.
    if (KeWaitForSingleObject(&pdx->VendorEvent, kVendorWait) == STATUS_TIMEOUT) {
        KTrace(pdx, "KAVELUSB: Timeout waiting for VendorEvent\r\n");
        PoolDelete(urb);
        return STATUS_IO_TIMEOUT;
    }
    // VendorEvent lets one vendor request through at a time: the current one is remembered only
    // once it holds it, so concurrent device controls never write it together.
    pdx->VendorIrp = Irp;
    if (++pdx->VendorCount > 1)
        KTrace(pdx, "KAVELUSB: ****FAULT******* Multiple SendVendorRequest pending\r\n");
    KDebug(pdx, "KAVELUSB: Start SendVendorRequest DirIn %d, Request %d, Value %d, Index %d Length %d Count %d\r\n",
           int(dirIn), int(request), int(value), int(index), int(length), pdx->VendorCount.load());
    // Waits out a device reset started by a failing request. The vendor gate is released before a
    // time-out return so that other requests can proceed.
    if (KeWaitForSingleObject(&pdx->ResetEvent, kResetWait) == STATUS_TIMEOUT) {
        KTrace(pdx, "KAVELUSB: Timeout waiting for ResetEvent\r\n");
        --pdx->VendorCount;
        KeSetEvent(&pdx->VendorEvent);
        PoolDelete(urb);
        return STATUS_IO_TIMEOUT;
    }
    const NTSTATUS status = SendAwaitUrb(pdx, urb);
    --pdx->VendorCount;
    // The gate is released before any reset, so waiting requests move on and then block on
    // ResetEvent instead.
    KeSetEvent(&pdx->VendorEvent);
    if (!NT_SUCCESS(status)) {
        // Every failure counts toward ErrorCount, which CMD_VERSION reports to callers.
        ++pdx->ErrorCount;
        const USBD_STATUS urbStatus = urb->UrbHeader.Status;
        if (urbStatus == USBD_STATUS_DEV_NOT_RESPONDING) {
            KTrace(pdx, "KAVELUSB:  -Vendor failed - ntStatus %X (USBD status %X), ResetDevice\r\n", unsigned(status),
                   unsigned(urbStatus));
            KIRQL oldirql;
            // Only the first caller to find ResetEvent signalled clears it and performs the reset.
            // Others that fail at the same time skip the reset, and new requests wait on
            // ResetEvent until it is set again.
            KeAcquireSpinLock(&pdx->ResetLock, &oldirql);
            const bool start = KeReadStateEvent(&pdx->ResetEvent);
            if (start)
                KeClearEvent(&pdx->ResetEvent);
            KeReleaseSpinLock(&pdx->ResetLock, oldirql);
            if (start) {
                // The interrupt transfer is stopped around the reset and restarted only if the
                // reset succeeded; ResetEvent is set either way.
                StopInterruptUrb(pdx);
                if (NT_SUCCESS(ResetDevice(pdx->DeviceObject, pdx->hControlPipe)))
                    StartInterruptUrb(pdx);
                KeSetEvent(&pdx->ResetEvent);
            }
        } else {
            KDebug(pdx, "KAVELUSB:  -Vendor failed - ntStatus %X (USBD status %X) No reset\r\n", unsigned(status),
                   unsigned(urbStatus));
        }
    }
    PoolDelete(urb);
    KDebug(pdx, "KAVELUSB: Exit SendVendorRequest Status %x Count %d IRQL %x.%x\r\n", unsigned(status),
           pdx->VendorCount.load(), unsigned(KeGetCurrentIrql()), 0u);
    return status;
}

NTSTATUS SendAwaitUrb(DEVICE_EXTENSION *pdx, URB *urb)
{
    // The waits below require PASSIVE_LEVEL.
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        KTrace(pdx, "KAVELUSB: ****FAULT******* - Irql != PASSIVE_LEVEL\r\n");
        return STATUS_INVALID_PARAMETER;
    }
    KEVENT event(NotificationEvent, false);
    IO_STATUS_BLOCK iostatus;
    IRP *Irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, pdx->LowerDeviceObject, true, &event,
                                             &iostatus);
    if (!Irp) {
        KTrace(pdx, "KAVELUSB:  - Unable to allocate IRP for sending URB\r\n");
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The URB travels in Argument1 of the lower driver's stack location.
    IoGetNextIrpStackLocation(Irp)->Parameters.Others.Argument1 = urb;
    // The request is kept until it is freed here, so a time-out can cancel it safely.
    IoSetCompletionRoutine(Irp, OnUrbComplete, &event, true, true, true);
    NTSTATUS status = IoCallDriver(pdx->LowerDeviceObject, Irp);
    if (status == STATUS_PENDING) {
        // After 5000 ms the request is cancelled and the event is waited for without limit,
        // because the request cannot be freed until the completion routine has run.
        if (KeWaitForSingleObject(&event, kUrbWait) == STATUS_TIMEOUT) {
            IoCancelIrp(Irp);
            KeWaitForSingleObject(&event, std::nullopt);
            KTrace(pdx, "KAVELUSB: SendAwaitUrb failed complete - %x status %x\r\n", unsigned(Irp->IoStatus.Status),
                   unsigned(urb->UrbHeader.Status));
            IoFreeIrp(Irp);
            return STATUS_IO_TIMEOUT;
        }
    } else {
        // A non-pending return has still gone through the completion routine, which set the event,
        // so this wait returns at once.
        KeWaitForSingleObject(&event, std::nullopt);
    }
    // The status is read from the request itself, because the completion routine stopped
    // completion before it finished.
    status = Irp->IoStatus.Status;
    IoFreeIrp(Irp);
    return status;
}

} // namespace kavelusb
