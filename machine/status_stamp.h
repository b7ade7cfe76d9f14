#pragma once

#include <cstdint>

namespace machine {

// The order of a machine's states as the main window shows them.
//
// A machine's status line is told from several threads: the UI thread, the job and background
// threads of a job, the homing thread. Each message reaches the window through one queue, but a
// thread may post the result of an activity that a later one has already replaced (a homing
// that ends after the job started meanwhile has shown "Wait Trigger..."). Each status therefore
// carries the stamp of the activity it belongs to, taken when that activity began, and the
// window shows a status only when its stamp is not older than the one it shows: a late message
// of an earlier state never overwrites a later one. A machine object is stamped when it is
// made, so messages about a machine it replaced (a reload) are not taken for its own.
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

} // namespace machine
