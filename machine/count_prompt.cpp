/*
 * Forwards the count question to whichever CountPrompt service is installed, blocking until it
 * answers.
 */
#include "machine/count_prompt.h"

#include "platform/service.h"

namespace machine {

std::optional<int> AskCount(int initial)
{
    if (const auto prompt = platform::Service<CountPrompt>::Get())
        return prompt->AskCount(initial);
    return std::nullopt;
}

} // namespace machine
