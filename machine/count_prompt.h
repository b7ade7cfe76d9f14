#pragma once

#include <optional>

namespace machine {

// The count dialog through which a Root in mode A asks how many parts to mark. The user
// interface installs its implementation as platform::Service<CountPrompt>; tests install
// answering doubles. Called on a machine's job thread, which it blocks until the operator
// answers.
class CountPrompt {
public:
    virtual ~CountPrompt() = default;
    // Shows the dialog with `initial` in its edit; the count after OK, nothing after Cancel or
    // when the asking machine closes meanwhile.
    virtual std::optional<int> AskCount(int initial) = 0;
};

// Asks through the installed CountPrompt; without one nothing, as for Cancel.
std::optional<int> AskCount(int initial);

} // namespace machine
