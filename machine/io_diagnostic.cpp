/*
 * Runs an I/O diagnostic session: construction snapshots the hot-input masks, Start reads the
 * words and makes the low 24 inputs hot, and Finish, also run by the destructor, restores the
 * snapshot once.
 */
#include "machine/io_diagnostic.h"

namespace machine {

std::int16_t DiagnosticOutputNumber(int n)
{
    return std::int16_t((1 << (n % 8)) + (n / 8) * 512);
}

// The masks that are put back are the ones in force at construction, not at Start.
IoDiagnostic::IoDiagnostic(CMachineBase &machine)
    : m_machine(machine), m_previous(machine.HotInputsInForce())
{
}

IoDiagnostic::~IoDiagnostic()
{
    Finish();
}

std::optional<IoRecord> IoDiagnostic::read()
{
    IoRecord io;
    if (!m_machine.GetInputOutput(&io.inputs, &io.outputs))
        return std::nullopt;
    return io;
}

std::optional<IoRecord> IoDiagnostic::Start()
{
    const auto io = read();
    // This is set even when the read failed, so Finish still restores the masks.
    m_bStarted = true;
    m_machine.SetHotInput(0xFFFFFF, 0xFFFFFF);
    return io;
}

std::optional<IoRecord> IoDiagnostic::Refresh()
{
    return read();
}

bool IoDiagnostic::ToggleOutput(int n, bool shownOn)
{
    if (n < 0 || n >= kDiagnosticBits)
        return false;
    // A lit indicator switches its output off, a dark one on.
    return m_machine.SetOutputBit(DiagnosticOutputNumber(n), shownOn);
}

void IoDiagnostic::Finish()
{
    if (!m_bStarted)
        return;
    m_bStarted = false;
    m_machine.SetHotInput(m_previous.first, m_previous.second);
}

} // namespace machine
