#pragma once

#include <stop_token>

namespace platform {

// The stop token of the machine that the calling thread works for. A machine's job, event
// and background threads install it for their lifetime, so that whatever they send to the UI
// thread from deep inside shared code gives up as soon as their machine closes. Every other
// thread has a token that never stops.
std::stop_token WorkerStopToken();

// Installs `token` as the calling thread's worker stop token until destroyed.
class ScopedWorkerStop {
public:
    explicit ScopedWorkerStop(std::stop_token token);
    ~ScopedWorkerStop();
    ScopedWorkerStop(const ScopedWorkerStop &) = delete;
    ScopedWorkerStop &operator=(const ScopedWorkerStop &) = delete;

private:
    std::stop_token m_previous;
};

} // namespace platform
