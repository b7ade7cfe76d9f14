/*
 * Simulates the controller's side of the USB link. vendorRequest checks each control request
 * against the data stage that StageOf gives it and logs it, accepted or not. It then answers an IN
 * request into `answer` or applies an OUT request to the controller's state. execute runs one
 * motion record against the position and the stylus, and marking moves grow the plot. Flags raised
 * by changeInputs, pause and raiseMotorEvent stay set until takeInterruptFlags reads and clears
 * them. trimLogs bounds the plot, the request log and the LCD bytes, and m_plotPoints and
 * m_plotBytes must match m_plot's strokes. motionTime reads the current position, so for a given
 * record it belongs before execute.
 */
#include "sim/norq3_controller.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace sim {

namespace {

using namespace machine;

// The controller has 24 inputs and 24 outputs.
constexpr std::uint32_t kIoMask = 0xFFFFFF;

// The data stage each vendor request takes: none, OUT of a length, or IN of a length.
struct DataStage {
    // For OutAnyLength, length is the largest data stage allowed rather than the exact one.
    enum Kind { None, Out, OutAnyLength, In } kind;
    std::uint16_t length;
};

std::optional<DataStage> StageOf(std::uint8_t request)
{
    switch (request) {
    case CMD_SPEED:
        return DataStage{DataStage::Out, SpeedRecord::kSize};
    case CMD_PAUSE:
    case CMD_RESUME:
    case CMD_ABORT:
    case CMD_OPEN:
    case CMD_PAUSE_NO_NOTIFY:
        return DataStage{DataStage::None, 0};
    case CMD_OUTPUT:
        return DataStage{DataStage::Out, OutputRecord::kSize};
    case CMD_LCD_COMMAND:
        return DataStage{DataStage::Out, 1};
    case CMD_LCD_WRITE:
        return DataStage{DataStage::OutAnyLength, kLcdWriteMaxLength};
    case CMD_VERSION:
        return DataStage{DataStage::In, VersionRecord::kSize};
    case CMD_ENC_UPDATE:
        return DataStage{DataStage::In, EncoderRecord::kSize};
    case CMD_SET_HOT_INPUT:
        return DataStage{DataStage::Out, HotInputRecord::kSize};
    case CMD_GET_INPUT_OUT:
        return DataStage{DataStage::In, IoRecord::kSize};
    case CMD_GET_STATE:
        return DataStage{DataStage::In, kStateWordSize};
    case CMD_GET_POSITION:
        return DataStage{DataStage::In, PositionRecord::kSize};
    case CMD_SET_MOTOR0:
    case CMD_SET_MOTOR1:
    case CMD_SET_MOTOR2:
    case CMD_SET_MOTOR3:
        return DataStage{DataStage::Out, MotorRecord::kSize};
    default:
        return std::nullopt;
    }
}

// An IN stage needs only the direction and a non-zero host length; the record length is not
// compared here because vendorRequest cuts the answer to inLength. A None stage fails if either
// length is non-zero.
bool StageMatches(const DataStage &stage, bool in, std::size_t outLength, std::uint16_t inLength)
{
    switch (stage.kind) {
    case DataStage::None:
        return outLength == 0 && inLength == 0;
    case DataStage::Out:
        return !in && outLength == stage.length;
    case DataStage::OutAnyLength:
        return !in && outLength <= stage.length;
    case DataStage::In:
        return in && inLength > 0;
    }
    // Reached only for a kind outside the enum.
    return false;
}

template <class Record>
void AppendRecord(std::vector<std::uint8_t> &answer, const Record &record)
{
    const auto bytes = ToBytes(record);
    answer.insert(answer.end(), bytes.begin(), bytes.end());
}

// One step of an axis: positions end at the range of an i32 instead of wrapping round.
std::int32_t StepAxis(std::int32_t position, int step)
{
    // The sum is taken in 64 bits so the clamp sees the overflow: position 2147483647 with step +1
    // gives 2147483648, which is clamped back to 2147483647.
    const std::int64_t next = std::int64_t(position) + step;
    return std::int32_t(std::clamp<std::int64_t>(next, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

// What the entries of the logs take, as far as their sizes tell.
constexpr std::size_t StrokeBytes(std::size_t points)
{
    return sizeof(Stroke) + points * sizeof(PlotPoint);
}

std::size_t EntryBytes(const VendorRequestLogEntry &entry)
{
    return sizeof entry + entry.data.size();
}

// Below this a log could not hold one LCD write.
constexpr std::size_t kSmallestLogBytes = 2 * kLcdWriteMaxLength;

} // namespace

Norq3Controller::Norq3Controller(const Norq3Settings &settings)
    : m_settings(settings)
{
}

bool Norq3Controller::vendorRequest(std::uint8_t request, bool in, std::span<const std::uint8_t> out,
                                    std::uint16_t inLength, std::vector<std::uint8_t> &answer)
{
    // Cleared first, so a rejected request or an OUT request leaves `answer` empty.
    answer.clear();
    VendorRequestLogEntry entry{request, in, {out.begin(), out.end()}, false};
    const auto stage = StageOf(request);
    // The host length counts only for IN requests, so an OUT request is judged by its data alone.
    entry.accepted = stage && StageMatches(*stage, in, out.size(), in ? inLength : 0);
    // Every request is logged before trimming, rejected ones included. trimRequestLog keeps at
    // least the newest entry, so back() below is still this one.
    m_requestLogBytes += EntryBytes(entry);
    m_requestLog.push_back(std::move(entry));
    trimLogs();
    if (!m_requestLog.back().accepted)
        return false;
    if (stage->kind == DataStage::In) {
        answerInRequest(request, answer);
        // The answer never exceeds what the host asked for: a GET_STATE read with inLength 1 gets
        // only the low byte, and a longer inLength leaves the answer as it is.
        answer.resize(std::min<std::size_t>(answer.size(), inLength));
        return true;
    }
    return takeOutRequest(request, out);
}

bool Norq3Controller::takeOutRequest(std::uint8_t request, std::span<const std::uint8_t> out)
{
    switch (request) {
    case CMD_SPEED:
        m_speed = FromBytes<SpeedRecord>(out);
        break;
    case CMD_PAUSE:
        pause(true);
        break;
    case CMD_PAUSE_NO_NOTIFY:
        pause(false);
        break;
    case CMD_RESUME:
        // The motor state returns to 0 only if it was the paused state, so a motor state set by
        // raiseMotorEvent survives a resume.
        m_state &= std::uint16_t(~STATE_PAUSED);
        if (MotorState(m_state) == MOTOR_PAUSED)
            m_state = WithMotorState(m_state, 0);
        break;
    case CMD_ABORT:
        // Abort clears the pause and the motor state together and lifts the stylus, so the next
        // marking record starts a new stroke.
        m_state = WithMotorState(std::uint16_t(m_state & ~STATE_PAUSED), 0);
        raiseStylus();
        break;
    case CMD_OPEN:
        m_opened = true;
        break;
    case CMD_OUTPUT:
        // Outputs are kept to the 24 that exist.
        m_outputs = ApplyOutput(*FromBytes<OutputRecord>(out), m_outputs) & kIoMask;
        break;
    case CMD_LCD_COMMAND:
    case CMD_LCD_WRITE:
        // Command bytes and text bytes share one buffer; trimLogs drops its oldest bytes once it
        // grows past the limit.
        m_lcd.insert(m_lcd.end(), out.begin(), out.end());
        trimLogs();
        break;
    case CMD_SET_HOT_INPUT:
        m_hotInputs = *FromBytes<HotInputRecord>(out);
        break;
    case CMD_SET_MOTOR0:
    case CMD_SET_MOTOR1:
    case CMD_SET_MOTOR2:
    case CMD_SET_MOTOR3:
        // The motor slot is the request's offset from CMD_SET_MOTOR0.
        m_motors[request - CMD_SET_MOTOR0] = FromBytes<MotorRecord>(out);
        break;
    default:
        return false;
    }
    return true;
}

void Norq3Controller::answerInRequest(std::uint8_t request, std::vector<std::uint8_t> &answer)
{
    switch (request) {
    case CMD_VERSION: {
        VersionRecord version;
        version.driverVersion = kFirmwareVersion;
        version.boardVersion = m_settings.boardVersion;
        version.configValue = m_settings.configValue;
        version.unit = m_settings.unit;
        AppendRecord(answer, version);
        break;
    }
    case CMD_ENC_UPDATE:
        // The encoder record holds only the low 16 bits of x and y, so x 70000 reads back as 4464.
        AppendRecord(answer, EncoderRecord{std::uint16_t(m_position.x), std::uint16_t(m_position.y)});
        break;
    case CMD_GET_INPUT_OUT: {
        AppendRecord(answer, IoRecord{m_outputs, m_inputs});
        // A pulsed input has now been seen: it goes inactive again (high when active low).
        const std::uint32_t seen = m_pulse & m_inputs;
        const std::uint32_t seenLow = m_pulseLow & ~m_inputs;
        m_pulse = 0;
        m_pulseLow = 0;
        if (seen || seenLow)
            changeInputs((m_inputs & ~seen) | seenLow);
        break;
    }
    case CMD_GET_STATE:
        // Low byte first.
        answer = {std::uint8_t(m_state), std::uint8_t(m_state >> 8)};
        break;
    case CMD_GET_POSITION:
        AppendRecord(answer, m_position);
        break;
    }
}

std::uint16_t Norq3Controller::takeInterruptFlags()
{
    // Reading clears the flags, so each event is reported once.
    return std::exchange(m_interruptFlags, 0);
}

void Norq3Controller::setInputs(std::uint32_t inputs)
{
    changeInputs(inputs & kIoMask);
}

void Norq3Controller::pulseTrigger(std::uint32_t mask, bool activeLow)
{
    mask &= kIoMask;
    if (activeLow) {
        m_pulseLow |= mask;
        // An active-low pulse drives the input low, and the pulse mask remembers it so the next
        // input read can release it.
        changeInputs(m_inputs & ~mask);
    } else {
        m_pulse |= mask;
        changeInputs(m_inputs | mask);
    }
}

void Norq3Controller::setPauseNotification(bool notify)
{
    m_pauseNotification = notify;
}

void Norq3Controller::setStateBits(std::uint16_t set, std::uint16_t clear)
{
    // Clear is applied before set, so a bit named in both ends up set.
    m_state = std::uint16_t((m_state & ~clear) | set);
}

void Norq3Controller::raiseMotorEvent(int motorState)
{
    m_state = WithMotorState(m_state, motorState);
    // Unlike pause, this flags the interrupt whatever setPauseNotification chose.
    m_interruptFlags |= kInterruptMotorEvent;
}

void Norq3Controller::clearLogs()
{
    m_plot.strokes.clear();
    m_plotPoints = 0;
    m_plotBytes = 0;
    if (m_stylusDown) {
        // While the stylus is down, a stroke must exist for drawTo to extend. Clearing therefore
        // leaves a one-point stroke at the current position, with counters to match.
        m_plot.strokes.push_back({{m_position.x, m_position.y, m_position.z, m_position.w}});
        m_plotPoints = 1;
        m_plotBytes = StrokeBytes(1);
    }
    m_requestLog.clear();
    m_requestLogBytes = 0;
    m_lcd.clear();
}

void Norq3Controller::changeInputs(std::uint32_t inputs)
{
    // The flag is raised only by bits that changed and are set in m_hotInputs.second. With 0x4
    // there, inputs going from 0x1 to 0x5 raise it, but going from 0x1 to 0x3 does not.
    if ((inputs ^ m_inputs) & m_hotInputs.second)
        m_interruptFlags |= kInterruptInputsChanged;
    m_inputs = inputs;
}

void Norq3Controller::pause(bool notify)
{
    m_state = WithMotorState(m_state | STATE_PAUSED, MOTOR_PAUSED);
    // The interrupt needs both the caller's notify and the notification setting; the state bits
    // change either way.
    if (notify && m_pauseNotification)
        m_interruptFlags |= kInterruptMotorEvent;
}

void Norq3Controller::execute(const MotionRecord &record)
{
    // Checked before the switch, against the stylus as the previous record left it.
    checkStylusBits(record.code);
    switch (record.code) {
    case MOTION_END:
        break;
    case MOTION_MARK | MOTION_LOWER:
    case MOTION_MARK:
        moveTo(record, true);
        break;
    case MOTION_MOVE | MOTION_RAISE:
    case MOTION_MOVE:
    case MOTION_JOG:
        moveTo(record, false);
        break;
    case MOTION_DOT:
        raiseStylus();
        moveTo(record, false);
        // Raising and then lowering at the new position starts a fresh one-point stroke there: a
        // dot.
        lowerStylus();
        break;
    case MOTION_PACKED | MOTION_LOWER:
    case MOTION_PACKED:
        stepPacked(record);
        break;
    case MOTION_SPEED:
        home(record);
        break;
    default:
        // A code this controller does not know is passed over.
        break;
    }
}

void Norq3Controller::moveTo(const MotionRecord &record, bool marking)
{
    if (marking)
        lowerStylus();
    else
        raiseStylus();
    // All four axes take the record's values. When marking, lowerStylus may have just begun a
    // stroke at the old position, and drawTo adds the new one, which gives one segment.
    m_position = {record.x, record.y, record.z, record.w};
    if (marking)
        drawTo({record.x, record.y, record.z, record.w});
}

void Norq3Controller::stepPacked(const MotionRecord &record)
{
    lowerStylus();
    for (int k = 0; k < kPackedSteps; ++k) {
        const int dx = PackedStep(record.x, k);
        const int dy = PackedStep(record.y, k);
        const int dz = PackedStep(record.z, k);
        const int dw = PackedStep(record.w, k);
        // A slot with no step on any axis adds no point.
        if (!dx && !dy && !dz && !dw)
            continue;
        // An axis at the end of its range stays there: a step past it is not taken.
        m_position.x = StepAxis(m_position.x, dx);
        m_position.y = StepAxis(m_position.y, dy);
        m_position.z = StepAxis(m_position.z, dz);
        m_position.w = StepAxis(m_position.w, dw);
        drawTo({m_position.x, m_position.y, m_position.z, m_position.w});
    }
}

void Norq3Controller::lowerStylus()
{
    // When the stylus is already down, the current stroke goes on; only a change from up to down
    // starts a new stroke.
    if (m_stylusDown)
        return;
    m_stylusDown = true;
    m_plot.strokes.push_back({{m_position.x, m_position.y, m_position.z, m_position.w}});
    ++m_plotPoints;
    m_plotBytes += StrokeBytes(1);
    trimLogs();
}

void Norq3Controller::raiseStylus()
{
    // Raising only clears the flag. The last stroke stays in the plot, and the next lowerStylus
    // begins another.
    m_stylusDown = false;
}

void Norq3Controller::drawTo(PlotPoint point)
{
    Stroke &stroke = m_plot.strokes.back();
    // A point equal to the stroke's last one, such as a packed step clamped at the end of its
    // range, is not added. A stroke must exist here, and drawTo is only called with the stylus
    // down.
    if (stroke.back() != point) {
        stroke.push_back(point);
        ++m_plotPoints;
        m_plotBytes += sizeof(PlotPoint);
        trimLogs();
    }
}

void Norq3Controller::checkStylusBits(std::uint16_t code)
{
    const bool lowers = code == (MOTION_MARK | MOTION_LOWER) || code == (MOTION_PACKED | MOTION_LOWER);
    const bool raises = code == (MOTION_MOVE | MOTION_RAISE);
    const bool needsDown = code == MOTION_MARK || code == MOTION_PACKED;
    const bool needsUp = code == MOTION_MOVE;
    // Contradictions are only counted, and the record still acts. For example, MOTION_MARK with
    // the stylus up counts one, then moveTo lowers the stylus anyway.
    if ((lowers && m_stylusDown) || (raises && !m_stylusDown) || (needsDown && !m_stylusDown)
        || (needsUp && m_stylusDown))
        ++m_stylusContradictions;
}

// Drops the oldest entries of a log that has grown past a limit, a quarter of the limit at a
// time so that trimming stays cheap.
void Norq3Controller::trimLogs()
{
    // A logLimit under 4 becomes 4, so three entries are kept after trimming; logBytes has
    // kSmallestLogBytes as its floor.
    const std::size_t limit = std::max<std::size_t>(m_settings.logLimit, 4);
    const std::size_t bytes = std::max<std::size_t>(m_settings.logBytes, kSmallestLogBytes);
    trimPlot(limit, bytes);
    trimRequestLog(limit, bytes);
    // LCD entries are single bytes, so both limits bind the buffer and the smaller one wins. With
    // lcdLimit 100 and 101 bytes held, the oldest 26 are erased and 75 are kept.
    const std::size_t lcdLimit = std::min(limit, bytes);
    if (m_lcd.size() > lcdLimit) {
        m_lcd.erase(m_lcd.begin(), m_lcd.begin() + std::ptrdiff_t(m_lcd.size() - (lcdLimit - lcdLimit / 4)));
        m_lcd.shrink_to_fit();
    }
}

void Norq3Controller::trimPlot(std::size_t limit, std::size_t bytes)
{
    if (m_plotPoints <= limit && m_plotBytes <= bytes)
        return;
    const std::size_t keepPoints = limit - limit / 4;
    const std::size_t keepBytes = bytes - bytes / 4;
    std::size_t drop = 0;
    std::size_t points = m_plotPoints;
    std::size_t held = m_plotBytes;
    // Whole strokes go oldest first, counted on local totals, but the last one is never dropped
    // because the stylus may still be drawing into it.
    while (drop + 1 < m_plot.strokes.size() && (points > keepPoints || held > keepBytes)) {
        points -= m_plot.strokes[drop].size();
        held -= StrokeBytes(m_plot.strokes[drop].size());
        ++drop;
    }
    // What is dropped is given back, so that what the plot holds follows what it keeps.
    m_plot.strokes.erase(m_plot.strokes.begin(), m_plot.strokes.begin() + std::ptrdiff_t(drop));
    m_plot.strokes.shrink_to_fit();
    // A single stroke over the limits loses its oldest points.
    Stroke &last = m_plot.strokes.back();
    // The last stroke is cut only if the totals still pass the full limits, and then it is cut
    // down to the kept level.
    if (points > limit || held > bytes) {
        const std::size_t overPoints = points > keepPoints ? points - keepPoints : 0;
        // Bytes over the kept level become whole points, rounded up: 10 bytes over with a point
        // size of 16 gives (10 + 15) / 16 = 1 point.
        const std::size_t overBytes = held > keepBytes ? (held - keepBytes + sizeof(PlotPoint) - 1) / sizeof(PlotPoint) : 0;
        // At least one point stays, so the stroke keeps the last position that drawTo compares
        // with.
        const std::size_t excess = std::min(std::max(overPoints, overBytes), last.size() - 1);
        last.erase(last.begin(), last.begin() + std::ptrdiff_t(excess));
        last.shrink_to_fit();
        points -= excess;
        held -= excess * sizeof(PlotPoint);
    }
    m_plotPoints = points;
    m_plotBytes = held;
}

void Norq3Controller::trimRequestLog(std::size_t limit, std::size_t bytes)
{
    if (m_requestLog.size() <= limit && m_requestLogBytes <= bytes)
        return;
    const std::size_t keep = limit - limit / 4;
    const std::size_t keepBytes = bytes - bytes / 4;
    std::size_t drop = 0;
    // As with the plot, the newest entry is never dropped, because vendorRequest reads it back
    // right after logging.
    while (drop + 1 < m_requestLog.size()
           && (m_requestLog.size() - drop > keep || m_requestLogBytes > keepBytes)) {
        m_requestLogBytes -= EntryBytes(m_requestLog[drop]);
        ++drop;
    }
    m_requestLog.erase(m_requestLog.begin(), m_requestLog.begin() + std::ptrdiff_t(drop));
}

std::chrono::microseconds Norq3Controller::motionTime(const MotionRecord &record) const
{
    std::int64_t steps = 0;
    bool marking = false;
    // A move takes as many steps as its longest axis. The difference is computed in 64 bits so
    // subtracting two i32 values cannot overflow: from (0, 0, 0, 0) to (300, -500, 0, 0) is 500
    // steps.
    const auto farthest = [&](const MotionRecord &to) {
        const std::int64_t d[] = {std::int64_t(to.x) - m_position.x, std::int64_t(to.y) - m_position.y,
                                  std::int64_t(to.z) - m_position.z, std::int64_t(to.w) - m_position.w};
        std::int64_t most = 0;
        for (const std::int64_t v : d)
            most = std::max(most, v < 0 ? -v : v);
        return most;
    };
    switch (record.code) {
    case MOTION_MARK | MOTION_LOWER:
    case MOTION_MARK:
        marking = true;
        steps = farthest(record);
        break;
    case MOTION_MOVE | MOTION_RAISE:
    case MOTION_MOVE:
    case MOTION_JOG:
    case MOTION_DOT:
        steps = farthest(record);
        break;
    case MOTION_PACKED | MOTION_LOWER:
    case MOTION_PACKED:
        marking = true;
        // A packed record takes one step time for each slot where any axis moves.
        for (int k = 0; k < kPackedSteps; ++k) {
            if (PackedStep(record.x, k) || PackedStep(record.y, k) || PackedStep(record.z, k)
                || PackedStep(record.w, k))
                ++steps;
        }
        break;
    default:
        // END, SPEED and unknown codes take no time.
        return {};
    }
    std::uint32_t perSecond = 0;
    if (m_speed)
        perSecond = marking ? m_speed->mark : m_speed->final;
    if (perSecond == 0)
        perSecond = kDefaultStepsPerSecond;
    // For example, 500 steps at 1000 steps per second gives 500000 microseconds; the division
    // truncates.
    return std::chrono::microseconds(steps * 1'000'000 / perSecond);
}

void Norq3Controller::home(const MotionRecord &record)
{
    // A speed record inside a homing sequence names the axes that seek their home switch:
    // each one with a non-zero field ends up at the home position.
    raiseStylus();
    // An axis whose field is zero keeps its position.
    if (record.x)
        m_position.x = kHomePosition;
    if (record.y)
        m_position.y = kHomePosition;
    if (record.z)
        m_position.z = kHomePosition;
    if (record.w)
        m_position.w = kHomePosition;
}

} // namespace sim
