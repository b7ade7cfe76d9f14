/*
 * Starts a child that takes a folder's save lock, writes one byte telling whether it got it, then
 * stops itself while still holding it.
 */
#include "tests/support/stopped_folder_holder.h"

#include "platform/atomic_save.h"
#include "tests/support/forked_child.h"

#include <gtest/gtest.h>

#include <csignal>

namespace testing_support {

void ForkStoppedFolderHolder(const QString &path, pid_t &holder)
{
    int reports = -1;
    holder = ForkReportingChild(reports, [&](int reportEnd) {
        const platform::SaveFolderLock lock(path);
        const char ready = lock.locked() ? 1 : 0;
        (void)!::write(reportEnd, &ready, 1);
        ::raise(SIGSTOP);
    });
    ASSERT_GT(holder, 0);
    char ready = 0;
    // Blocks until the child has reported, so the lock is already held before the test goes on.
    ASSERT_EQ(::read(reports, &ready, 1), 1);
    ::close(reports);
    ASSERT_EQ(ready, 1);
}

} // namespace testing_support
