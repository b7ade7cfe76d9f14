#pragma once

#include "tests/support/temp_folder.h"

#include <QByteArray>
#include <QEventLoop>
#include <QTimer>
#include <QDeadlineTimer>
#include <QFile>

#include <cstdlib>
#include <functional>
#include <optional>

namespace testing_support {

// Points the DDE folder of this process (and of the processes it starts) into a fresh
// private folder for the life of the object, then puts back the environment it found.
class ScopedDdeFolder {
public:
    ScopedDdeFolder()
    {
        if (const char *value = std::getenv("XDG_RUNTIME_DIR"))
            m_saved = QByteArray(value);
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()).constData(), 1);
    }
    ~ScopedDdeFolder()
    {
        if (m_saved)
            ::setenv("XDG_RUNTIME_DIR", m_saved->constData(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    ScopedDdeFolder(const ScopedDdeFolder &) = delete;
    ScopedDdeFolder &operator=(const ScopedDdeFolder &) = delete;

    // The runtime folder; the DDE folder is "kavelmark-dde" in it.
    QString runtime() const { return m_runtime.path(); }
    QString folder() const { return m_runtime.filePath("kavelmark-dde"); }

private:
    TempFolder m_runtime;
    std::optional<QByteArray> m_saved;
};

// Runs the event loop until `done` holds (true) or `ms` milliseconds have passed (false).
// `done` is not asked again after it held.
inline bool WaitWithEvents(const std::function<bool()> &done, int ms = 5000)
{
    const QDeadlineTimer deadline(ms);
    for (;;) {
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

} // namespace testing_support
