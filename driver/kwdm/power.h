#pragma once

// The power manager's services to a driver: recording its device power state, starting the
// next power request, passing one down, and asking for a device power request of its own.

#include "driver/kwdm/device.h"
#include "driver/kwdm/irp.h"

namespace kwdm {

using REQUEST_POWER_COMPLETE = void (*)(DEVICE_OBJECT *device, UCHAR minorFunction, POWER_STATE state, void *context,
                                        IO_STATUS_BLOCK *ioStatus);

POWER_STATE PoSetPowerState(DEVICE_OBJECT *device, POWER_STATE_TYPE type, POWER_STATE state);
void PoStartNextPowerIrp(IRP *irp);
NTSTATUS PoCallDriver(DEVICE_OBJECT *device, IRP *irp);
// Sends a device power request to the top of the stack `physicalDevice` belongs to; `complete`
// runs when it has completed. STATUS_PENDING when the request went out.
NTSTATUS PoRequestPowerIrp(DEVICE_OBJECT *physicalDevice, UCHAR minorFunction, POWER_STATE state,
                           REQUEST_POWER_COMPLETE complete, void *context);

} // namespace kwdm
