#pragma once

// Another process's save that holds a folder and does not let go: the save lock of the folder,
// taken in a child process that then stops.

#include <QString>

#include <sys/types.h>

namespace testing_support {

// Forks a process that takes the save lock of the folder of `path` and stops itself, holding
// the lock until it is continued (it then lets go and ends with status 0) or killed. Its
// process id goes to `holder`; a fatal failure when it could not take the lock.
void ForkStoppedFolderHolder(const QString &path, pid_t &holder);

} // namespace testing_support
