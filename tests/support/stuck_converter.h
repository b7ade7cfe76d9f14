#pragma once

// A stand-in for the shape converter `qz32` that never ends by itself: it notes its process
// id in a file and sleeps for an hour. Only being stopped ends it, so a test that sees it gone
// while the import has returned knows the import stopped it rather than waited it out.

#include "tests/support/temp_folder.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace testing_support {

class StuckConverter {
public:
    // Writes the converter as `<folder>/qz32`, in place of any there, which it has not yet run.
    explicit StuckConverter(const TempFolder &folder)
        : m_pidFile(folder.filePath(QStringLiteral("converter.pid")))
    {
        const QString program = folder.filePath(QStringLiteral("qz32"));
        QFile::remove(program);
        QFile::remove(m_pidFile);
        const QByteArray pidFile = QFile::encodeName(m_pidFile);
        folder.write(QStringLiteral("qz32"), "#!/bin/sh\necho $$ > '" + pidFile + ".new'\nmv '" + pidFile +
                                                 ".new' '" + pidFile + "'\nexec sleep 3600\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // True once the converter runs (it has written its process id).
    bool Started() const { return pid() > 0; }

    // True when the converter ran and its process is gone: ended and reaped.
    bool Gone() const
    {
        const pid_t id = pid();
        return id > 0 && ::kill(id, 0) == -1 && errno == ESRCH;
    }

private:
    pid_t pid() const
    {
        QFile file(m_pidFile);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return pid_t(file.readAll().trimmed().toLong());
    }

    QString m_pidFile;
};

} // namespace testing_support
