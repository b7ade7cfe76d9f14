#pragma once

#include "platform/unique_fd.h"

#include <chrono>

namespace platform {

// Waiting with a time limit for the exclusive lock (flock) of a folder that another holds. The
// system's lock has no time limit, so a thread of its own waits for it, on a descriptor of its
// own; one such thread per folder waits for every caller that waits for that folder now, and
// goes on waiting when they give up, so that callers that give up on a folder that is never let
// go (a stopped process, a hung network file system) leave one thread and one descriptor
// behind, however many they are. Each time it gets the lock it hands it to one caller still
// waiting, and takes it again for the next while others wait; when none is waiting, it lets the
// lock go at once and ends. Any thread.

// Takes the lock of the folder open on `folder`, waiting at most `limit`: 0, with `folder` then
// a descriptor of that folder that holds the lock; else the errno of the failed lock, and
// EWOULDBLOCK when the time ran out, with `folder` as it was.
int LockFolderWithin(UniqueFd &folder, std::chrono::milliseconds limit);

} // namespace platform
