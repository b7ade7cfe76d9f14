#pragma once

#include <QString>

#include <optional>

#include <sys/types.h>

namespace platform {

// A process that holds the exclusive lock (flock) of the file `device`/`inode`, as the system
// lists the locks it keeps (/proc/locks); nothing when none is listed: the lock is free, or its
// holder is a process that the system does not show this one.
std::optional<pid_t> FlockHolder(dev_t device, ino_t inode);

// A process as the system names it: "process 1234 (kavelmark)".
QString ProcessName(pid_t pid);

} // namespace platform
