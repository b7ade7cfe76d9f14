/*
 * Hands program messages from any thread to the one ProgramWindow through platform::UiBridge. Post
 * and Invalidate queue a call and return at once, Send blocks for OnProgramMessage's answer, and
 * Request gives OnProgramRequest a reply and blocks until it is used.
 */
#include "model/program_messages.h"

#include <utility>

namespace model {

bool IsProgramMessage(unsigned id)
{
    // The range check alone would also accept 0x9C50, the unused number inside the range.
    return id >= WM_POSITION_XY && id <= WM_BUFFER_REMOVED && id != 0x9C50;
}

ProgramMessages::ProgramMessages(platform::UiBridge &bridge, ProgramWindow &window)
    : m_bridge(bridge), m_window(window)
{
}

void ProgramMessages::Post(ProgramMessage message)
{
    // The message is moved into the lambda, so the queued call holds its own message after Post
    // returns.
    m_bridge.Post([window = &m_window, message = std::move(message)] {
        window->OnProgramMessage(message);
    });
}

void ProgramMessages::Invalidate()
{
    m_bridge.Post([window = &m_window] { window->Invalidate(); });
}

std::optional<std::int64_t> ProgramMessages::Send(std::stop_token stop, ProgramMessage message)
{
    return m_bridge.Send<std::int64_t>(std::move(stop), [window = &m_window,
                                                          message = std::move(message)] {
        return window->OnProgramMessage(message);
    });
}

std::optional<std::int64_t> ProgramMessages::Request(std::stop_token stop, ProgramMessage message,
                                                     platform::WaitCondition waitWhile)
{
    return m_bridge.SendAsync<std::int64_t>(
        std::move(stop),
        [window = &m_window, message = std::move(message)](ProgramReply reply) {
            window->OnProgramRequest(message, std::move(reply));
        },
        std::move(waitWhile));
}

std::optional<int> MachineSlot(std::int64_t index, int machineCount)
{
    if (machineCount <= 0)
        return std::nullopt;
    // C++ % keeps the sign of the index, so -1 % 3 is -1, which is shifted to 2; 7 % 3 gives 1.
    const std::int64_t slot = index % machineCount;
    return int(slot < 0 ? slot + machineCount : slot);
}

} // namespace model
