/*
 * Builds a client's requests on an open file. Each factory allocates an IRP sized for the file's
 * device stack, fills the next stack location, and keeps the data buffer and any MDL inside the
 * request. submit sends the IRP down with a callback, while submitAndWait sends it with an event.
 * Either way, the result comes from the IRP's status and, for device control, from the shared
 * buffer.
 */
#include "driver/kwdm/io_request.h"

#include <algorithm>

namespace kwdm {

UserRequest::UserRequest(Made, FILE_OBJECT *file, IRP *irp)
    : m_file(file)
    , m_irp(irp)
{
    irp->OriginalFileObject = file;
    // A driver that completes the request without setting a status reports STATUS_NOT_SUPPORTED.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    // This goes on the next location because IoCallDriver moves down onto it before the driver
    // runs.
    IoGetNextIrpStackLocation(irp)->FileObject = file;
}

UserRequest::~UserRequest()
{
    IoFreeMdl(m_mdl);
    IoFreeIrp(m_irp);
}

std::shared_ptr<UserRequest> UserRequest::make(FILE_OBJECT *file)
{
    // The size comes from the device the request enters; IoAttachDeviceToDeviceStack gives that
    // device one location per device at or below it.
    IRP *irp = IoAllocateIrp(file->DeviceObject->StackSize);
    if (!irp)
        return nullptr;
    return std::make_shared<UserRequest>(Made(), file, irp);
}

std::shared_ptr<UserRequest> UserRequest::deviceControl(FILE_OBJECT *file, std::uint32_t code,
                                                        std::span<const std::uint8_t> input,
                                                        std::uint32_t outputLength, const HandleTable *handles)
{
    std::shared_ptr<UserRequest> request = make(file);
    if (!request)
        return nullptr;
    IRP *irp = request->m_irp;
    // One buffer serves both input and output: 4 input bytes and 16 output bytes give a 16-byte
    // buffer whose last 12 bytes are zero.
    request->m_data.assign(std::max<std::size_t>(input.size(), outputLength), 0);
    std::copy(input.begin(), input.end(), request->m_data.begin());
    request->m_outputLength = outputLength;
    irp->AssociatedIrp.SystemBuffer = request->m_data.data();
    irp->RequestorHandles = handles;
    IO_STACK_LOCATION *next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = code;
    next->Parameters.DeviceIoControl.InputBufferLength = std::uint32_t(input.size());
    next->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
    return request;
}

std::shared_ptr<UserRequest> UserRequest::write(FILE_OBJECT *file, std::vector<std::uint8_t> data)
{
    std::shared_ptr<UserRequest> request = make(file);
    if (!request)
        return nullptr;
    IRP *irp = request->m_irp;
    request->m_data = std::move(data);
    if (!request->m_data.empty()) {
        request->m_mdl = IoAllocateMdl(request->m_data.data(), request->m_data.size());
        // Returning null drops the request, and its destructor frees the IRP allocated in make.
        if (!request->m_mdl)
            return nullptr;
        irp->MdlAddress = request->m_mdl;
    }
    IO_STACK_LOCATION *next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_WRITE;
    next->Parameters.Write.Length = request->m_data.size();
    return request;
}

std::shared_ptr<UserRequest> UserRequest::read(FILE_OBJECT *file, std::size_t length)
{
    std::shared_ptr<UserRequest> request = make(file);
    if (!request)
        return nullptr;
    IRP *irp = request->m_irp;
    request->m_data.assign(length, 0);
    if (length) {
        request->m_mdl = IoAllocateMdl(request->m_data.data(), length);
        if (!request->m_mdl)
            return nullptr;
        irp->MdlAddress = request->m_mdl;
    }
    IO_STACK_LOCATION *next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_READ;
    next->Parameters.Read.Length = length;
    return request;
}

void UserRequest::submit(Completion done)
{
    // Captures this without a reference, which is why the caller must hold the request until done
    // runs; the destructor frees the IRP and the MDL.
    m_irp->UserCompletion = [this, done = std::move(done)](IRP *irp) {
        IoResult result{irp->IoStatus.Status, irp->IoStatus.Information, {}};
        if (irp->AssociatedIrp.SystemBuffer && !NT_ERROR(result.status)) {
            // Never more than the caller asked for: information 24 with an output length of 16
            // yields 16 bytes. Reads and writes have no system buffer and return no output.
            const std::size_t n = std::min<std::size_t>(result.information, m_outputLength);
            result.output.assign(m_data.begin(), m_data.begin() + std::ptrdiff_t(n));
        }
        done(result);
    };
    IoCallDriver(m_file->DeviceObject, m_irp);
}

IoResult UserRequest::submitAndWait()
{
    // The I/O manager sets the event once the request has come back up.
    KEVENT finished(NotificationEvent, false);
    m_irp->UserEvent = &finished;
    IoCallDriver(m_file->DeviceObject, m_irp);
    KeWaitForSingleObject(&finished, std::nullopt);
    m_irp->UserEvent = nullptr;
    IoResult result{m_irp->IoStatus.Status, m_irp->IoStatus.Information, {}};
    if (m_irp->AssociatedIrp.SystemBuffer && !NT_ERROR(result.status)) {
        // m_data is moved out below, so the IRP must not keep pointing into it.
        m_irp->AssociatedIrp.SystemBuffer = nullptr;
        m_data.resize(std::min<std::size_t>(result.information, m_outputLength));
        result.output = std::move(m_data);
    }
    return result;
}

void UserRequest::cancel()
{
    IoCancelIrp(m_irp);
}

} // namespace kwdm
