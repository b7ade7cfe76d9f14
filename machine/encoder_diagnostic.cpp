/*
 * Drives an encoder view dialog against a CMachineBase. The constructor seeds the jog request from
 * the machine's position. JogAxis shifts one axis target by the step count and sends the whole
 * request. PollOnce reads the encoders or the I/O, switching on a shared tick counter, and Stop
 * sends the same request with mode 0.
 */
#include "machine/encoder_diagnostic.h"

#include <array>
#include <atomic>
#include <limits>

namespace machine {

namespace {

// Shared by every EncoderDiagnostic, so the encoder and I/O turns continue from one dialog to the
// next instead of restarting.
std::atomic<unsigned> g_ticks{0};

} // namespace

std::int32_t LeadingInteger(QStringView text)
{
    qsizetype i = 0;
    // Skips the space and the control characters tab through carriage return, which are the blanks
    // atoi skips.
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    std::int64_t value = 0;
    // One past INT32_MAX, so that -2147483648 can still be returned; clamping each digit to it
    // keeps the 64-bit value from overflowing.
    constexpr std::int64_t limit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min(value * 10 + (text[i].unicode() - u'0'), limit);
    if (negative)
        return std::int32_t(-value);
    return std::int32_t(std::min(value, limit - 1));
}

EncoderDiagnostic::EncoderDiagnostic(CMachineBase &machine) : m_machine(machine)
{
    m_request.mode = kJogMode;
    m_machine.GetPosition(&m_request.w, &m_request.x, &m_request.y, &m_request.z);
}

std::int32_t EncoderDiagnostic::Target(MotorAxis axis) const
{
    switch (axis) {
    case AXIS_X:
        return m_request.x;
    case AXIS_Y:
        return m_request.y;
    case AXIS_Z:
        return m_request.z;
    case AXIS_W:
        return m_request.w;
    }
    return 0;
}

std::int32_t EncoderDiagnostic::JogAxis(MotorAxis axis, bool minus)
{
    std::int32_t *target = axis == AXIS_X   ? &m_request.x
                           : axis == AXIS_Y ? &m_request.y
                           : axis == AXIS_Z ? &m_request.z
                                            : &m_request.w;
    // Wraps as the controller's 32-bit targets do rather than overflowing.
    const std::int64_t moved = std::int64_t(*target) + (minus ? -std::int64_t(m_nSteps) : m_nSteps);
    *target = std::int32_t(std::uint32_t(moved));
    m_machine.Jog(m_request);
    return *target;
}

EncoderDiagnostic::Poll EncoderDiagnostic::PollOnce()
{
    Poll poll;
    // fetch_add returns the count before the increment, so count 0 reads the encoders, count 1 the
    // I/O, count 2 the encoders again.
    if (g_ticks.fetch_add(1) % 2 == 0) {
        std::array<std::uint8_t, EncoderRecord::kSize> answer{};
        poll.ok = m_machine.GetEncoderUpdate(answer);
        if (poll.ok) {
            EncoderRecord counts;
            DecodeRecord(answer, counts);
            poll.counts = counts;
        }
    } else {
        // Only success is used here; neither the input word nor the output word is asked for.
        poll.ok = m_machine.GetInputOutput(nullptr, nullptr);
    }
    return poll;
}

void EncoderDiagnostic::Stop()
{
    m_request.mode = 0;
    m_machine.Jog(m_request);
}

unsigned EncoderDiagnostic::Ticks()
{
    return g_ticks.load();
}

} // namespace machine
