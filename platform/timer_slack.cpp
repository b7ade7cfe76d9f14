#include "platform/timer_slack.h"

#include <sys/prctl.h>

namespace platform {

void SetTightTimerSlack()
{
    // One nanosecond: a slack of 0 would mean the process's default again.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

} // namespace platform
