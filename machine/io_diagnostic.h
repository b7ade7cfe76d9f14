#pragma once

#include "machine/command_set.h"
#include "machine/machine_base.h"

#include <cstdint>
#include <optional>

namespace machine {

// The diagnostic shows 24 outputs and 24 inputs; indicator n stands for bit n of the word.
inline constexpr int kDiagnosticBits = 24;

// Output n (0-23) of the diagnostic as a packed I/O number: bit mask 1 << (n mod 8) on port
// 2 x (n / 8), so output 8 is 0x201 and output 23 is 0x480.
std::int16_t DiagnosticOutputNumber(int n);

// The rules of the "Diagnostic" dialog for one machine: reads the I/O words, makes every
// input hot while the dialog is open and switches single outputs. The hot-input masks that
// were in force when the session began are put back when it finishes (or is destroyed), so
// an armed trigger or an E-stop watch survives a look at the I/O. UI thread.
class IoDiagnostic {
public:
    explicit IoDiagnostic(CMachineBase &machine);
    ~IoDiagnostic();
    IoDiagnostic(const IoDiagnostic &) = delete;
    IoDiagnostic &operator=(const IoDiagnostic &) = delete;

    // Reads the I/O words, then asks the controller to signal every input change. The words
    // read, nothing when the read failed.
    std::optional<IoRecord> Start();
    // Reads the I/O words again; the hot-input masks stay as they are.
    std::optional<IoRecord> Refresh();
    // A click on output n's indicator while it shows `shownOn`: switches the output to the
    // opposite state. False when the machine refused it.
    bool ToggleOutput(int n, bool shownOn);
    // Puts back the hot-input masks in force before Start. Only the first call does anything.
    void Finish();

private:
    std::optional<IoRecord> read();

    CMachineBase &m_machine;
    HotInputRecord m_previous;
    bool m_bStarted = false;
};

} // namespace machine
