#pragma once

#include "platform/ui_bridge.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <utility>

namespace model {

// The program's own messages, through which worker threads, views, dialogs, variables and
// buffers reach the main window. The numbers are those the program has always used.
enum ProgramMessageId : unsigned {
    WM_POSITION_XY = 0x9C40,     // X, Y in machine steps
    WM_MOTOR_EVENT = 0x9C41,     // index, motor state 1..7
    WM_IO_UPDATE = 0x9C42,       // index, io
    WM_TRACK_FEEDBACK = 0x9C43,  // phase (0 begin, 1 move, 2 end); to the preview view
    WM_SET_NODE_TEXT = 0x9C44,   // tree item, text
    WM_TRIGGER = 0x9C45,         // index and trigger stamp (event thread), or 0, 0 (document)
    WM_POSITION_ZW = 0x9C46,     // W, Z
    WM_MOTOR_STALLED = 0x9C47,   // index, force alarm
    WM_RESET = 0x9C48,           // index, answer for an open alert (0 = none)
    WM_ESTOP = 0x9C49,           // index, 0: pause the machine and set its fault output first
    WM_ACKNOWLEDGE = 0x9C4A,     // index, answer for an open alert (0 = none)
    WM_MACHINE_STATUS = 0x9C4B,  // index, status stamp (0: now), text
    WM_CYCLE_COUNT = 0x9C4C,     // quantity, parts done
    WM_COUNT_DIALOG = 0x9C4D,
    WM_INIT_MACHINES = 0x9C4E,
    WM_UPDATE_VIEW = 0x9C4F,     // index, io
    // 0x9C50 is not used.
    WM_PROMPT_VARIABLE = 0x9C51, // text whose field 0 is a variable reference
    WM_HOMING_ERROR = 0x9C52,    // index, text
    WM_MACHINE_TEXT = 0x9C53,    // node item
    WM_POKE_VARIABLE = 0x9C54,   // not sent: a variable pokes through its links (VariableLinks::poke)
    WM_ABORT_MACHINES = 0x9C55,
    WM_SAY = 0x9C56,             // text
    WM_DEVICE_REMOVED = 0x9C57,  // index, status stamp of the removal (0: now)
    WM_PICK_POSITION = 0x9C58,   // to the mark dialogs
    WM_DRAW_HEAD = 0x9C59,       // to the preview view
    WM_USB_FAULT = 0x9C5A,       // faults of this cycle, faults in total
    WM_RESET_COUNTERS = 0x9C5B,
    WM_BUFFER_ADDED = 0x9C5C,    // 0 top or -1 bottom, text of the record's first field
    WM_BUFFER_REMOVED = 0x9C5D,  // row
};

// True for the numbers above; 0x9C50 and anything outside the range are not messages.
bool IsProgramMessage(unsigned id);

// One message with its parameters. Texts and a machine's I/O words (outputs and inputs, as its
// controller reports them) travel by value, so a posted message owns everything it carries.
struct ProgramMessage {
    ProgramMessageId id = WM_POSITION_XY;
    std::int64_t wParam = 0;
    std::int64_t lParam = 0;
    QString text;
    std::uint32_t outputs = 0;
    std::uint32_t inputs = 0;
};

// A message with its two parameters and, for the messages that carry one, its text.
inline ProgramMessage MakeMessage(ProgramMessageId id, std::int64_t wParam = 0, std::int64_t lParam = 0,
                                  QString text = {})
{
    ProgramMessage message;
    message.id = id;
    message.wParam = wParam;
    message.lParam = lParam;
    message.text = std::move(text);
    return message;
}

// How a window answers a request: once, at once or later from the UI thread's event loop.
// A reply dropped without an answer gives the sender none.
using ProgramReply = platform::UiBridge::Reply<std::int64_t>;

// The receiver of the program messages (the main window). Runs on the UI thread.
class ProgramWindow {
public:
    virtual ~ProgramWindow() = default;
    virtual std::int64_t OnProgramMessage(const ProgramMessage &message) = 0;
    // A message whose sender waits for an answer that may come later (an operator's answer).
    // By default answered at once with OnProgramMessage.
    virtual void OnProgramRequest(const ProgramMessage &message, ProgramReply reply)
    {
        reply(OnProgramMessage(message));
    }
    // Repaints what the window shows, without erasing it first. A window that shows nothing a
    // job changes has nothing to do.
    virtual void Invalidate() {}
};

// Delivers program messages to the program window on the UI thread. The window must
// outlive the bridge's pending calls (the window owns the bridge).
class ProgramMessages {
public:
    ProgramMessages(platform::UiBridge &bridge, ProgramWindow &window);

    // Queues the message; the sender does not wait.
    void Post(ProgramMessage message);
    // Queues a repaint of the window (its Invalidate); the sender does not wait.
    void Invalidate();
    // Waits until the window has handled the message and returns its answer; nothing when
    // `stop` (the sender's machine closing) was triggered first.
    std::optional<std::int64_t> Send(std::stop_token stop, ProgramMessage message);
    // Hands the message to the window's OnProgramRequest and waits for its answer, however
    // late it comes; nothing when `stop` was triggered first, `waitWhile` stopped holding or
    // the window dropped the reply.
    std::optional<std::int64_t> Request(std::stop_token stop, ProgramMessage message,
                                        platform::WaitCondition waitWhile = {});

private:
    platform::UiBridge &m_bridge;
    ProgramWindow &m_window;
};

// The machine a message's index addresses among `machineCount` machines: the index modulo
// the count, never negative; nothing when there is no machine.
std::optional<int> MachineSlot(std::int64_t index, int machineCount);

} // namespace model
