/*
 * Jogs, aborts and homes the machine by writing motion records to the device. Jog writes one
 * record and Abort writes an empty one after the abort command. Home checks the controller's
 * state, inputs and position, then builds a homing sequence from one configuration snapshot and
 * writes it as a single buffer. Jog is refused while motor bits are set in m_wState. Abort and
 * Home both clear those bits, and Home's timeout path calls Abort.
 */
#include "machine/machine_norq3.h"
#include "machine/machine_norq3_p.h"

#include "datasources/machine_events.h"
#include "machine/homing_sequence.h"
#include "machine/input_rules.h"
#include "machine/run_status.h"
#include "machine/trace.h"
#include "model/debug_log.h"
#include "model/io_bit_code.h"
#include "platform/format.h"
#include "platform/process_settings.h"
#include "platform/user_dialogs.h"

namespace machine {

using namespace norq3;

bool CMachineNorq3::Jog(const JogRequest &request)
{
    // A jog is refused while any motor bit of the cached state is set, when there is no device, or
    // once removal is signalled.
    if ((m_wState & kMotorBits) || !device() || m_hDeviceRemoved.isSet())
        return false;
    // A positive mode starts a jog with the given axis values. Zero or a negative mode writes
    // MOTION_END instead.
    const MotionRecord record{std::uint16_t(request.mode > 0 ? MOTION_JOG : MOTION_END), request.x,
                              request.y, request.z, request.w};
    return writeRecord(record, kMoveTimeout).outcome == WriteOutcome::Written;
}

bool CMachineNorq3::Abort()
{
    // A job waiting on a port is released even when the controller is gone.
    stopPortWaits();
    // With no device, or after removal, only the port waits are released and the result is false.
    if (!device() || m_hDeviceRemoved.isSet())
        return false;
    // Only this machine's job thread stops waiting for its trigger; the other machines' jobs
    // go on waiting for theirs.
    RaiseAbort();
    m_abort.set();
    statusCommand(CMD_ABORT);
    // Clearing the motor bits here lets Jog accept a move again without waiting for a motor event.
    m_wState &= std::uint16_t(~kMotorBits);
    const WriteResult written = writeRecord(MotionRecord{}, kAbortTimeout);
    // Only a Failed write is traced. The result stays true whatever the write's outcome.
    if (written.outcome == WriteOutcome::Failed)
        Trace(u"Error Abort Return status=%x", written.status);
    datasources::BufferEvent().set();
    return true;
}

bool CMachineNorq3::Home(int mode, int, int, int zTarget, int wTarget)
{
    m_wState &= std::uint16_t(~kMotorBits);
    // Clears an abort left by an earlier Abort before anything is written.
    m_abort.reset();
    PostMachineStatus(*this, QStringLiteral("Homing"));

    HomingSituation now;
    if (!readState(now.state))
        return false;
    if (!(now.state & STATE_INITIALISED)) {
        platform::AlertBox(m_strSection, platform::Format(Text(330), int(now.state)));
        Trace(u"Kavelmark: Home w/o init");
        return false;
    }
    if (!GetInputOutput(&now.inputs, nullptr))
        return false;
    // Refused when the controller reports STATE_NO_HOME, or when the E-stop input is assigned
    // (non-zero code) and active.
    if ((now.state & STATE_NO_HOME) ||
        (m_io[IO_ESTOP] && IsInputActive(model::DecodeBitCode(m_io[IO_ESTOP]), now.inputs))) {
        platform::AlertBox(m_strSection, Text(331));
        return false;
    }
    if (!readPosition(now.position))
        return false;

    // The homing runs wholly with the configuration it begins with.
    const MachineConfig config = ConfigSnapshot();
    HomingAxes axes;
    for (std::size_t axis = 0; axis < 4; ++axis) {
        axes.homeMask[axis] = model::DecodeBitCode(config.homeCode[axis]);
        axes.encoder[axis] = config.motor[axis].encoder;
    }
    const model::MachineGeometry &geometry = config.geometry;
    axes.steps = {geometry.StepX, geometry.StepY, geometry.StepZ, geometry.StepW};
    axes.homeFirst = config.homeFirst;
    // Mode 1 returns true at once when X and Y are both already at home; nothing is written and
    // m_bHomed is left as it was.
    if (mode == 1 && AtHome(axes, AXIS_X, now.inputs) && AtHome(axes, AXIS_Y, now.inputs))
        return true;
    now.homed = m_bHomed;
    now.zTarget = zTarget;
    now.wTarget = wTarget;

    const std::vector<MotionRecord> sequence = BuildHomingSequence(axes, now);
    // Each record is encoded into its own kMotionRecordSize slice, so three records make one
    // buffer of three slices written in one call.
    std::vector<std::uint8_t> bytes(sequence.size() * kMotionRecordSize);
    for (std::size_t i = 0; i < sequence.size(); ++i)
        EncodeMotionRecord(sequence[i],
                           std::span<std::uint8_t, kMotionRecordSize>(bytes.data() + i * kMotionRecordSize,
                                                                      kMotionRecordSize));

    if (!device() || m_hDeviceRemoved.isSet())
        return false;
    const WriteResult written = WriteRecords(bytes, kMoveTimeout, false);
    // Written marks the machine homed. TimedOut tells the operator, aborts and posts Failed.
    // Removed and Aborted end silently. A failed write that never started ends with an alert; one
    // that started lets the operator abort or go on without m_bHomed being set.
    switch (written.outcome) {
    case WriteOutcome::Written:
        m_bHomed = true;
        break;
    case WriteOutcome::TimedOut:
        platform::AlertBox(m_strSection, Text(333));
        Abort();
        PostMachineStatus(*this, QStringLiteral("Failed"));
        return false;
    case WriteOutcome::Removed:
    case WriteOutcome::Aborted:
        return false;
    case WriteOutcome::Failed: {
        const QString error = GetErrorText(std::uint32_t(ErrnoOfStatus(written.status)));
        if (!written.started) {
            platform::AlertBox(m_strSection, platform::Format(Text(332), error));
            return false;
        }
        if (platform::AlertBox(m_strSection, platform::Format(Text(334), error)) ==
            platform::IDABORT)
            return false;
        break;
    }
    }

    PositionRecord after;
    readPosition(after);
    const QString line =
        platform::Format(u"Kavelmark: Homing Error %d,%d,%d,%d", after.x, after.y, after.z, after.w);
    Trace(line);
    // A zero homingError switch turns the check off. With 5, positions X 5, Y 7 differ in Y and
    // raise an alert with the position line.
    const std::uint32_t expected = platform::Switches().homingError;
    if (expected != 0 && (after.x != std::int32_t(expected) || after.y != std::int32_t(expected)))
        platform::AlertBox(m_strSection, line);
    model::DebugLog(line);

    post(model::WM_POSITION_XY, 0, 0);
    // Only the fault count since homing is cleared; m_nFaultsTotal keeps counting.
    m_nFaults = 0;
    return true;
}

} // namespace machine
