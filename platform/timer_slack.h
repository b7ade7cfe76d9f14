#pragma once

namespace platform {

// Makes the calling thread's sleeps and timed waits end as close to their time as the system
// can, and those of every thread it starts from then on. The system lets a thread's timers run
// late by its timer slack (50 microseconds unless set) so that it can wake several threads at
// once; the program's threads pause 10 ms after every device command, on the UI thread as on a
// machine's threads, and that lateness adds up along a part. Called once at start-up, before any
// thread is started; the slack stays for each thread's life.
void SetTightTimerSlack();

} // namespace platform
