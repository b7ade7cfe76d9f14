/*
 * Holds one stop token per thread: ScopedWorkerStop swaps one in and puts the previous one back
 * when it ends, so nested scopes unwind in order.
 */
#include "platform/worker_stop.h"

#include <utility>

namespace platform {

namespace {

thread_local std::stop_token t_token;

} // namespace

std::stop_token WorkerStopToken()
{
    return t_token;
}

ScopedWorkerStop::ScopedWorkerStop(std::stop_token token)
    : m_previous(std::exchange(t_token, std::move(token)))
{
}

ScopedWorkerStop::~ScopedWorkerStop()
{
    t_token = std::move(m_previous);
}

} // namespace platform
