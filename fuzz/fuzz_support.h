#pragma once

#include "platform/service.h"
#include "platform/user_dialogs.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace fuzz_support {

// Answers every message with OK and every alert with Ignore, without showing anything, so a
// fuzz run walks the same paths an operator who always goes on would.
class SilentDialogs : public platform::UserDialogs {
public:
    int messageBox(const QString &, platform::MessageButtons, platform::MessageIcon) override
    {
        return platform::IDOK;
    }
    int alertBox(const QString &, const QString &) override { return platform::IDIGNORE; }
};

// Installs SilentDialogs for the rest of the process; call at the top of every input.
inline void InstallSilentDialogs()
{
    static SilentDialogs silent;
    static platform::ServiceRegistration installed = platform::Service<platform::UserDialogs>::Lend(silent);
}

// A folder for the files a target writes, made once for the run: in memory (/dev/shm) where
// there is one, so that the flush to disk that ends every save costs nothing per input.
inline const QTemporaryDir &ScratchFolder()
{
    static const QTemporaryDir folder(QDir(QStringLiteral("/dev/shm")).exists()
                                          ? QStringLiteral("/dev/shm/kavel-fuzz-XXXXXX")
                                          : QDir::tempPath() + QStringLiteral("/kavel-fuzz-XXXXXX"));
    return folder;
}

// Gives the file at `path` a modification time long past and different from every earlier
// call's, so that a reader that keeps its parse of a file not changed lately (the profile
// reader) parses each version of the file once instead of on every read.
inline void Backdate(const QString &path)
{
    static std::int64_t second = 1'000'000'000;
    const timespec times[2] = {{second, 0}, {second, 0}};
    ++second;
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// Takes fixed-size numbers from the front of a fuzz input, little-endian as the machine reads
// them (any bit pattern of a double included); past the input's end they read as zero, so
// that a short input still gives every value. Rest() is what follows the numbers taken.
class InputReader {
public:
    InputReader(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}

    template <typename T>
    T Take()
    {
        unsigned char bytes[sizeof(T)] = {};
        for (std::size_t i = 0; i < sizeof(T) && m_pos < m_size; ++i)
            bytes[i] = m_data[m_pos++];
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
    QByteArrayView Rest() const
    {
        return QByteArrayView(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(m_size - m_pos));
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// A property the target checks: a failure ends the run so libFuzzer keeps the input.
inline void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace fuzz_support
