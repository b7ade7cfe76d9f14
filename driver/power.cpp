// Power requests: a table-driven state machine that maps system power states to device power
// states. A system power-up passes the system request down first and then asks for D0; a
// power-down asks for D3 first and then passes the system request down.

#include "driver/device_extension.h"
#include "driver/log.h"

#include "driver/kwdm/pool.h"
#include "driver/kwdm/power.h"

namespace kavelusb {

namespace {

// Events that drive the state machine and index the columns of kActions. NewIrp comes from
// DispatchPower, MainIrpComplete from the lower driver's completion of the passed-down IRP, and
// AsyncNotify from completion of the device power IRP this driver requests.
enum POWEVENT { NewIrp, MainIrpComplete, AsyncNotify, NUMPOWEVENTS };

constexpr int InitialState = 0;
constexpr int FinalState = 12;

// Row is the context's state and column is the event; the entry is the first action
// HandlePowerEvent runs, and 0 means the event does nothing in that state. For example, state 0
// with NewIrp starts action 1, state 1 with MainIrpComplete starts action 4, and row 12
// (FinalState) reacts to nothing.
constexpr int kActions[13][NUMPOWEVENTS] = {
    {1, 0, 0},  {0, 4, 0},  {0, 0, 10}, {0, 0, 11}, {0, 5, 0},  {0, 12, 0}, {0, 8, 0},
    {0, 0, 14}, {0, 0, 15}, {0, 16, 0}, {0, 18, 0}, {0, 0, 2},  {0, 0, 0},
};

// One context per set or query IRP. DispatchPower allocates it, both completion routines receive
// it as their context, and action 9 frees it. MinorFunction is kept so the requested device IRP
// uses the same minor code as the system IRP.
struct POWCONTEXT {
    DEVICE_EXTENSION *pdx = nullptr;
    IRP *irp = nullptr;
    int state = InitialState;
    NTSTATUS status = STATUS_SUCCESS;
    DEVICE_POWER_STATE devstate = PowerDeviceUnspecified;
    DEVICE_POWER_STATE oldpower = PowerDeviceUnspecified;
    UCHAR MinorFunction = 0;
};

NTSTATUS HandlePowerEvent(POWCONTEXT *ctx, POWEVENT event);

// The lower driver's completion comes back here. Whatever HandlePowerEvent returns is the
// completion routine's result, so action 4's STATUS_MORE_PROCESSING_REQUIRED keeps the IRP with
// this driver while the device IRP is outstanding.
NTSTATUS MainCompletionRoutine(DEVICE_OBJECT *, IRP *Irp, void *context)
{
    auto *ctx = static_cast<POWCONTEXT *>(context);
    ctx->status = Irp->IoStatus.Status;
    return HandlePowerEvent(ctx, MainIrpComplete);
}

// Completion of the device IRP requested in action 7. It reports its status as AsyncNotify on the
// same context.
void PoCompletionRoutine(DEVICE_OBJECT *, UCHAR, POWER_STATE, void *context, IO_STATUS_BLOCK *ioStatus)
{
    auto *ctx = static_cast<POWCONTEXT *>(context);
    ctx->status = ioStatus->Status;
    HandlePowerEvent(ctx, AsyncNotify);
}

// Looks up the first action for the current state and event, then runs actions in a loop; each
// case picks the next action. The loop ends by returning once the IRP has been passed down (3), a
// device IRP has been requested (7) or the context has been freed (9).
NTSTATUS HandlePowerEvent(POWCONTEXT *ctx, POWEVENT event)
{
    DEVICE_EXTENSION *pdx = ctx->pdx;
    IRP *Irp = ctx->irp;
    const IO_STACK_LOCATION *stack = IoGetCurrentIrpStackLocation(Irp);
    const bool setPower = stack->MinorFunction == IRP_MN_SET_POWER;
    // A new IRP is marked pending in action 1, so the dispatch routine returns STATUS_PENDING.
    // Completion-routine events start with STATUS_SUCCESS.
    NTSTATUS result = event == NewIrp ? STATUS_PENDING : STATUS_SUCCESS;
    int action = kActions[ctx->state][event];
    while (action) {
        switch (action) {
        case 1:
            IoMarkIrpPending(Irp);
            AcquireRemoveLock(&pdx->RemoveLock);
            // Device power IRPs go through action 2. For system IRPs, a lower SYSTEM_POWER_STATE
            // value means more power: going from a sleeping state to PowerSystemWorking takes the
            // power-up branch, which passes the IRP down first (state 1).
            if (stack->Parameters.Power.Type == DevicePowerState) {
                ctx->state = 11;
                action = 2;
            } else if (stack->Parameters.Power.State.SystemState < pdx->syspower) {
                ctx->state = 1;
                action = 3;
            } else {
                ctx->state = 3;
                action = 6;
            }
            break;
        case 2: {
            // Device states grow toward off (D0 < D3), so wanted >= devpower is a power-down or no
            // change. A power-down set is passed down via actions 13 and 14, and a power-up set
            // goes down from state 5 and is recorded in action 12 when it completes.
            const DEVICE_POWER_STATE wanted = stack->Parameters.Power.State.DeviceState;
            if (setPower) {
                if (wanted >= pdx->devpower) {
                    action = 13;
                } else {
                    ctx->state = 5;
                    action = 3;
                }
            } else if (wanted >= pdx->devpower) {
                action = 17;
            } else {
                ctx->state = 9;
                action = 3;
            }
            ctx->devstate = wanted;
            break;
        }
        case 3:
            IoCopyCurrentIrpStackLocationToNext(Irp);
            // The completion routine is set to run on success, error and cancel, so every
            // passed-down IRP returns an event to the state machine.
            IoSetCompletionRoutine(Irp, MainCompletionRoutine, ctx, true, true, true);
            PoCallDriver(pdx->LowerDeviceObject, Irp);
            // The returned value is STATUS_PENDING when called from DispatchPower, or the
            // completion-routine result when this runs inside MainCompletionRoutine.
            return result;
        case 4:
            if (NT_SUCCESS(ctx->status)) {
                if (setPower)
                    pdx->syspower = stack->Parameters.Power.State.SystemState;
                ctx->state = 2;
                action = 6;
                // The system IRP must stay uncompleted until the device IRP finishes. This value
                // makes the completion routine stop completion here, and action 8 under
                // AsyncNotify completes it later.
                result = STATUS_MORE_PROCESSING_REQUIRED;
            } else {
                action = 8;
            }
            break;
        case 5:
            if (setPower)
                pdx->syspower = stack->Parameters.Power.State.SystemState;
            action = 8;
            break;
        case 6: {
            const SYSTEM_POWER_STATE sys = stack->Parameters.Power.State.SystemState;
            if (sys == PowerSystemWorking) {
                ctx->devstate = PowerDeviceD0;
            } else {
                // Any sleeping state gets at least D3. For example, a capability of D2 gives D3,
                // because D2 < D3, and a capability of D3 gives D3.
                const DEVICE_POWER_STATE capability = pdx->devcaps.DeviceState[sys];
                ctx->devstate = capability >= PowerDeviceD3 ? capability : PowerDeviceD3;
            }
            ctx->MinorFunction = stack->MinorFunction;
            action = 7;
            break;
        }
        case 7: {
            POWER_STATE state;
            state.DeviceState = ctx->devstate;
            const NTSTATUS status =
                PoRequestPowerIrp(pdx->Pdo, ctx->MinorFunction, state, PoCompletionRoutine, ctx);
            // On success the device IRP's completion arrives later as AsyncNotify. On failure no
            // such event comes, so the system IRP is finished now with the failure status.
            if (NT_SUCCESS(status))
                return result;
            DbgPrint("KAVELUSB:  - PoRequestPowerIrp failed - %X\n", unsigned(status));
            ctx->status = status;
            action = 8;
            break;
        }
        case 8:
            PoStartNextPowerIrp(Irp);
            // Under MainIrpComplete the I/O manager is already completing the IRP, so this only
            // sets its status and returns it, replacing any STATUS_MORE_PROCESSING_REQUIRED, and
            // propagates the pending flag. Under the other events this driver still holds the IRP
            // and must complete it.
            if (event == MainIrpComplete) {
                Irp->IoStatus.Status = ctx->status;
                result = ctx->status;
                if (Irp->PendingReturned)
                    IoMarkIrpPending(Irp);
            } else {
                CompleteRequest(Irp, ctx->status, 0);
            }
            // Releases the remove-lock reference taken in action 1, which is held for the whole
            // life of the request.
            ReleaseRemoveLock(&pdx->RemoveLock);
            action = 9;
            break;
        case 9:
            ctx->state = FinalState;
            // After this the context is gone, so the case returns at once.
            PoolDelete(ctx);
            return result;
        case 10:
        case 15:
        case 16:
            action = 8;
            break;
        case 11:
            if (NT_SUCCESS(ctx->status)) {
                ctx->state = 4;
                action = 3;
            } else {
                action = 8;
            }
            break;
        case 12:
            // Queries and failed sets leave devpower unchanged. Only a successful power-up set
            // records the new state, after the lower drivers have handled it.
            if (!NT_SUCCESS(ctx->status) || !setPower) {
                action = 8;
            } else {
                ctx->oldpower = pdx->devpower;
                pdx->devpower = ctx->devstate;
                action = 15;
            }
            break;
        case 13:
            action = 14;
            break;
        case 14:
            ctx->state = 6;
            // A power-down is recorded before the IRP goes down. For example, devpower D0 and
            // wanted D3 makes devpower D3 now, while a wanted state equal to devpower changes
            // nothing.
            if (ctx->devstate > pdx->devpower)
                pdx->devpower = ctx->devstate;
            action = 3;
            break;
        case 17:
            ctx->state = 10;
            action = 3;
            break;
        case 18:
            // For a query that did not ask for more power, a lower driver's
            // STATUS_INVALID_PARAMETER is reported upward as success.
            if (ctx->status == STATUS_INVALID_PARAMETER)
                ctx->status = STATUS_SUCCESS;
            action = 8;
            break;
        default:
            KwdmAssert(false, "power request in an unexpected state");
        }
    }
    return result;
}

} // namespace

// The remove lock taken here covers only this dispatch; the state machine holds its own reference
// from action 1 until action 8.
NTSTATUS DispatchPower(DEVICE_OBJECT *fdo, IRP *Irp)
{
    auto *pdx = static_cast<DEVICE_EXTENSION *>(fdo->DeviceExtension);
    NTSTATUS status = AcquireRemoveLock(&pdx->RemoveLock);
    if (!NT_SUCCESS(status)) {
        PoStartNextPowerIrp(Irp);
        return CompleteRequest(Irp, status, 0);
    }
    const UCHAR minor = IoGetCurrentIrpStackLocation(Irp)->MinorFunction;
    if (minor == IRP_MN_SET_POWER || minor == IRP_MN_QUERY_POWER) {
        auto *ctx = PoolNew<POWCONTEXT>(NonPagedPool, PoolTag("PW01"));
        if (!ctx) {
            DbgPrint("KAVELUSB:  - Can't allocate power context structure\n");
            status = CompleteRequest(Irp, STATUS_INSUFFICIENT_RESOURCES, 0);
        } else {
            ctx->pdx = pdx;
            ctx->irp = Irp;
            status = HandlePowerEvent(ctx, NewIrp);
        }
    } else {
        // Power minors other than set and query are passed on unchanged, with the next power IRP
        // allowed to start first.
        PoStartNextPowerIrp(Irp);
        IoSkipCurrentIrpStackLocation(Irp);
        status = PoCallDriver(pdx->LowerDeviceObject, Irp);
    }
    ReleaseRemoveLock(&pdx->RemoveLock);
    return status;
}

} // namespace kavelusb
