#pragma once

#include <stop_token>

namespace datasources {

// Waits until descriptor `fd` reports one of `events`, `stop` is triggered or `timeoutMs`
// has passed (negative: no limit). Returns the reported events (above 0); 0 after a stop or
// the time-out; -1 with errno set when the wait itself failed. Any thread may call it.
int PollWithStop(int fd, short events, std::stop_token stop, int timeoutMs);

} // namespace datasources
