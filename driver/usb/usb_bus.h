#pragma once

// The bus driver: one physical device object per USB device, which takes the function driver's
// URBs and internal requests and carries them out on a backend. It completes Plug and Play and
// power requests for its device; the Plug and Play manager deletes the device object once the
// whole stack has handled REMOVE.

#include "driver/kwdm/device.h"
#include "driver/kwdm/usb.h"
#include "driver/usb/usb_backend.h"

#include <memory>
#include <string>

namespace usb {

// Creates the physical device object of a device on `backend`, named "\Device\USBPDO-<n>".
// Null on exhaustion. The object owns the backend from then on.
kwdm::DEVICE_OBJECT *CreatePhysicalDevice(std::shared_ptr<Backend> backend);

// The USBD status and NTSTATUS of a transfer's outcome.
kwdm::USBD_STATUS UsbdStatusOf(TransferStatus status);
kwdm::NTSTATUS NtStatusOf(TransferStatus status);

} // namespace usb
