#include "machine/status_stamp.h"

#include <atomic>

namespace machine {

namespace {

std::atomic<StatusStamp> g_nextStamp{1};
// The stamp of the activity this thread carries out; 0 outside one.
thread_local StatusStamp t_activity = 0;

} // namespace

StatusStamp StampStatus()
{
    return g_nextStamp.fetch_add(1, std::memory_order_relaxed);
}

StatusStampScope::StatusStampScope(StatusStamp stamp) : m_outer(t_activity)
{
    t_activity = stamp;
}

StatusStampScope::~StatusStampScope()
{
    t_activity = m_outer;
}

StatusStamp PostedStatusStamp()
{
    return t_activity != 0 ? t_activity : StampStatus();
}

bool InStatusActivity()
{
    return t_activity != 0;
}

} // namespace machine
