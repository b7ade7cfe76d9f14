#pragma once

#include "machine/setup.h"

#include <QString>

#include <cstdint>

namespace shell {

// The status bar panes of the main window, in order.
enum StatusPane : int {
    PANE_MESSAGE = 0,
    PANE_STATUS = 1,    // status text of the current machine
    PANE_COUNT = 2,     // parts done of quantity
    PANE_RESET = 3,     // "000": resets the part counts
    PANE_W = 4,
    PANE_CW = 5,
    PANE_CCW = 6,
    PANE_Z = 7,
    PANE_UP = 8,
    PANE_DN = 9,
    PANE_XY = 10,
    PANE_FAULT = 11,    // USB faults or the cycle counter
    PANE_COUNT_ALL = 12,
};

// The status bar's background by the USB faults of a cycle.
enum class FaultColour { Normal, Yellow, Red };

// Command ids of the machine items of the Window menu: 32900 + the item's position.
inline constexpr int ID_MACHINE_FIRST = 32900;
inline constexpr int ID_MACHINE_LAST = 33027;

// What the frame's logic asks of the main window. Implemented by the main window (and by
// recording fakes in tests); called on the UI thread only.
class FrameView : public machine::MachineMenu {
public:
    // Sets the text of a status pane; nothing when the window has no status bar.
    virtual void SetPaneText(int pane, const QString &text) = 0;
    virtual void SetFaultColour(FaultColour colour) = 0;
    // Sets or removes the check mark of a Window-menu item.
    virtual void CheckMachineMenu(int id, bool checked) = 0;
    // Shows the say bar (when hidden) with the text.
    virtual void ShowSay(const QString &text) = 0;
    virtual void RepaintPreview() = 0;
    // The head position in machine steps for the preview's head marker.
    virtual void MoveHeadMarker(int x, int y, int z, int w) = 0;
    // The preview starts again at its full view.
    virtual void ZoomReset() = 0;
    // Runs the alert (Ignore and Abort, captioned with the machine's section name) modally and
    // returns its answer. Alerts nest; EndAlert answers the one opened last.
    virtual int RunAlert(const QString &caption, const QString &text) = 0;
    virtual void EndAlert(int answer) = 0;
    // The current machine's I/O words for an open I/O diagnostic dialog (nothing without one).
    virtual void ShowDiagnosticIo(std::uint32_t outputs, std::uint32_t inputs) = 0;
};

} // namespace shell
