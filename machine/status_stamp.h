#pragma once

#include <cstdint>

namespace machine {

// The order of a machine's states as the main window shows them.
//
// A machine's status line is told from several threads: the UI thread, the job and background
// threads of a job, the homing thread. Each message reaches the window through one queue, and
// the window shows a status only when its stamp is not older than the one it shows.
//
// A job's states, and the UI thread's, are stamped when they are posted: each is the unit's
// state from then on, whatever was shown before (a homing beside the waiting job, "Not
// enabled"). A homing is an activity of its own: its statuses carry the stamp taken when it
// began, so that the late "Ready" of a homing that a job has overtaken (the job showed "Wait
// Trigger..." meanwhile) never overwrites the job's state. A machine object is stamped when it
// is made, so messages about a machine it replaced (a reload) are not taken for its own.
//
// Every function may be called from any thread.

// Stamps grow with every one taken; none is 0.
using StatusStamp = std::uint64_t;

// A new stamp, later than every one taken before it.
StatusStamp StampStatus();

// While it lives, the statuses the constructing thread posts carry `stamp`: they belong to the
// activity that began at that stamp. Scopes nest; the innermost counts.
class StatusStampScope {
public:
    explicit StatusStampScope(StatusStamp stamp);
    ~StatusStampScope();
    StatusStampScope(const StatusStampScope &) = delete;
    StatusStampScope &operator=(const StatusStampScope &) = delete;

private:
    StatusStamp m_outer;
};

// The stamp of a status this thread posts now: its activity's, else a new one.
StatusStamp PostedStatusStamp();

// Whether this thread posts for an activity (inside a StatusStampScope).
bool InStatusActivity();

} // namespace machine
