/*
 * Builds the motion records that home a machine. Six records are laid out as move, speed, move,
 * speed, end, end. For each axis, the target and speed depend on its home input, whether it sits
 * on that input, the blocked state bit, and for Z and W whether an encoder target applies. Axes
 * named in homeFirst fill the first move/speed pair and the others the second. The first four
 * slots are then checked, and a record with a nonzero code and four zero values is removed.
 */
#include "machine/homing_sequence.h"

#include "machine/input_rules.h"

namespace machine {

namespace {

constexpr std::uint16_t kBlockedBit = STATE_BLOCKED;
// Back-off in steps. It is added to the position when the axis is on its switch, or used as an
// absolute target.
constexpr std::int32_t kBackOff = 100;

std::int32_t &field(MotionRecord &r, int axis)
{
    switch (axis) {
    case 0:
        return r.x;
    case 1:
        return r.y;
    case 2:
        return r.z;
    default:
        return r.w;
    }
}

std::int32_t positionOf(const PositionRecord &p, int axis)
{
    // axis must be 0 to 3, the X, Y, Z, W order used by field().
    const std::int32_t values[] = {p.x, p.y, p.z, p.w};
    return values[axis];
}

} // namespace

bool AtHome(const HomingAxes &axes, int axis, std::uint32_t inputs)
{
    const std::uint32_t mask = axes.homeMask[std::size_t(axis)];
    // An axis with a zero home mask is never at home, whatever the inputs.
    return mask != 0 && IsInputActive(mask, inputs);
}

std::vector<MotionRecord> BuildHomingSequence(const HomingAxes &axes, const HomingSituation &now)
{
    std::vector<MotionRecord> records(6);
    records[0].code = MOTION_MOVE;
    records[1].code = MOTION_SPEED;
    records[2].code = MOTION_MOVE;
    records[3].code = MOTION_SPEED;
    records[4].code = MOTION_END;
    records[5].code = MOTION_END;

    const bool blocked = (now.state & kBlockedBit) != 0;
    static constexpr char16_t kLetters[] = u"XYZW";
    for (int axis = 0; axis < 4; ++axis) {
        const bool first = axes.homeFirst.contains(QChar(kLetters[axis]));
        const std::int32_t position = positionOf(now.position, axis);
        const bool atHome = AtHome(axes, axis, now.inputs);
        const bool hasHome = axes.homeMask[std::size_t(axis)] != 0;
        const std::int32_t steps = axes.steps[std::size_t(axis)];
        std::int32_t target = 0;
        std::int32_t speed = 0;
        bool ownGroupOnly = false;

        if (axis < 2) {
            if (hasHome) {
                // Example: X on its switch at 500 targets 600. Off the switch it targets 100, or
                // stays at 500 when the machine is blocked.
                target = atHome ? position + kBackOff : (blocked ? position : kBackOff);
                speed = steps;
            }
        } else {
            const int encoderTarget = axis == 2 ? now.zTarget : now.wTarget;
            const bool settled = !blocked && now.homed;
            // With an encoder, a homed machine and a nonzero encoder target, Z or W goes straight
            // to that target at speed 0.
            if (axes.encoder[std::size_t(axis)] != 0 && now.homed && encoderTarget != 0) {
                target = encoderTarget;
                ownGroupOnly = axis == 3;
            } else if (hasHome && steps != 0) {
                // Z on its switch and settled goes to the absolute back-off. W on its switch
                // always backs off from where it is.
                if (atHome)
                    target = axis == 2 && settled ? kBackOff : position + kBackOff;
                else
                    target = settled ? kBackOff : position;
                speed = steps;
            }
        }

        if (first) {
            // First-group axes move in record 0 and get the same target again in record 2, except
            // for W on an encoder target. The other axes hold their position in record 0 and move
            // in record 2.
            field(records[0], axis) = target;
            field(records[1], axis) = speed;
            if (!ownGroupOnly)
                field(records[2], axis) = target;
        } else {
            field(records[0], axis) = position;
            field(records[2], axis) = target;
            field(records[3], axis) = speed;
        }
    }

    for (std::size_t place = 0; place < 4 && place < records.size(); ++place) {
        const MotionRecord &r = records[place];
        if (r.code != 0 && r.x == 0 && r.y == 0 && r.z == 0 && r.w == 0)
            records.erase(records.begin() + std::ptrdiff_t(place));
    }
    return records;
}

} // namespace machine
