#pragma once

namespace platform {

// Makes the calling thread's sleeps and timed waits end as close to their time as the system
// can. The system lets a thread's timers run late by its timer slack (50 microseconds unless
// set) so that it can wake several threads at once; a machine's threads pause 10 ms after every
// device command, and that lateness adds up along a part. The slack stays for the thread's life.
void SetTightTimerSlack();

} // namespace platform
