#pragma once

// The client end of a device host's test-control socket (sim/test_control_server.h).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

// Sends one command line to the test-control socket at `socket` and returns the answer line;
// nothing, with the reason in `error`, when the socket cannot be reached. Waits for the answer
// without a time limit (an `idle` command waits for the unit).
std::optional<std::string> SendTestControl(const std::filesystem::path &socket, std::string_view line,
                                           std::string *error);

// The value of `name` in an answer of name=value words, such as the one to `state`; empty when
// the answer has no such word.
std::string AnswerField(std::string_view answer, std::string_view name);

} // namespace sim
