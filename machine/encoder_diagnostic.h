#pragma once

#include "machine/command_set.h"
#include "machine/machine_base.h"

#include <QStringView>

#include <cstdint>
#include <optional>

namespace machine {

// The integer at the start of a text as the C library's atoi reads it (leading blanks, a
// sign, digits; 0 when there are none), saturated to 32 bits.
std::int32_t LeadingInteger(QStringView text);

// The rules of the "View Encoder" dialog for one machine: jogs each axis by a step count
// from the targets it asked for last, and polls the encoders and the I/O in turn. UI thread.
class EncoderDiagnostic {
public:
    // The jog mode of the dialog's moves.
    static constexpr std::int32_t kJogMode = 20;

    // Starts from the machine's position (left at 0 when it cannot be read), step count 1.
    explicit EncoderDiagnostic(CMachineBase &machine);

    const JogRequest &Request() const { return m_request; }
    // The axis's target in the jog request.
    std::int32_t Target(MotorAxis axis) const;
    // The step count becomes the integer at the start of `text`.
    void SetStepText(QStringView text) { m_nSteps = LeadingInteger(text); }
    std::int32_t StepCount() const { return m_nSteps; }

    // Moves the axis's target by the step count (down for `minus`) and asks the machine to
    // jog there; the new target. The machine's answer is not looked at.
    std::int32_t JogAxis(MotorAxis axis, bool minus);

    // One timer tick: on an even count of the process-wide tick counter the encoders are read,
    // on an odd one the I/O. `ok` is false when the read failed: polling then stops. `counts`
    // holds the two encoder counts when they were read.
    struct Poll {
        bool ok = false;
        std::optional<EncoderRecord> counts;
    };
    Poll PollOnce();

    // Ends the dialog's jogging: a jog request with mode 0 stops the motion.
    void Stop();

    // The process-wide tick counter (it counts across dialogs).
    static unsigned Ticks();

private:
    CMachineBase &m_machine;
    JogRequest m_request;
    std::int32_t m_nSteps = 1;
};

} // namespace machine
