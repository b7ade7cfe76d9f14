/*
 * Stands in for the power manager. State recording and power-IRP sequencing do nothing, passing
 * down is a plain IoCallDriver, and a driver's own power request is built and sent with a
 * completion callback.
 */
#include "driver/kwdm/power.h"

namespace kwdm {

POWER_STATE PoSetPowerState(DEVICE_OBJECT *, POWER_STATE_TYPE, POWER_STATE state)
{
    // Returns the state just passed in, not the one it replaces.
    return state;
}

void PoStartNextPowerIrp(IRP *)
{
}

NTSTATUS PoCallDriver(DEVICE_OBJECT *device, IRP *irp)
{
    return IoCallDriver(device, irp);
}

NTSTATUS PoRequestPowerIrp(DEVICE_OBJECT *physicalDevice, UCHAR minorFunction, POWER_STATE state,
                           REQUEST_POWER_COMPLETE complete, void *context)
{
    DEVICE_OBJECT *top = IoGetAttachedDevice(physicalDevice);
    IRP *irp = IoAllocateIrp(top->StackSize);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    IO_STACK_LOCATION *next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_POWER;
    next->MinorFunction = minorFunction;
    next->Parameters.Power.Type = DevicePowerState;
    next->Parameters.Power.State = state;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    // The status block is copied before the IRP is freed. The callback receives the top device of
    // the stack, not `physicalDevice`.
    irp->UserCompletion = [top, minorFunction, state, complete, context](IRP *done) {
        IO_STATUS_BLOCK status = done->IoStatus;
        complete(top, minorFunction, state, context, &status);
        IoFreeIrp(done);
    };
    IoCallDriver(top, irp);
    // STATUS_PENDING is returned whenever the IRP was sent. The real outcome reaches the caller
    // only through `complete`.
    return STATUS_PENDING;
}

} // namespace kwdm
