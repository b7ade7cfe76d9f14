#include "driver/host/device_folder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace devhost {

namespace {

// The longest socket name: the link of the highest unit number.
constexpr const char *kLongestSocketName = "KAVELUSB65536";

// Makes the folder (and what leads to it) unless it is there. A folder made here gets mode 0750
// whatever the umask; one that was there keeps its mode, which is its owner's to choose.
std::error_code MakeFolder(const std::filesystem::path &folder)
{
    std::error_code error;
    if (folder.has_parent_path())
        std::filesystem::create_directories(folder.parent_path(), error);
    if (error)
        return error;
    if (::mkdir(folder.c_str(), 0700) == 0) {
        if (::chmod(folder.c_str(), 0750) != 0)
            return {errno, std::generic_category()};
        return {};
    }
    if (errno != EEXIST)
        return {errno, std::generic_category()};
    return {};
}

} // namespace

DeviceFolder::DeviceFolder(int lockFd)
    : m_lockFd(lockFd)
{
}

DeviceFolder::DeviceFolder(DeviceFolder &&other) noexcept
    : m_lockFd(std::exchange(other.m_lockFd, -1))
{
}

DeviceFolder &DeviceFolder::operator=(DeviceFolder &&other) noexcept
{
    if (this != &other) {
        if (m_lockFd >= 0)
            ::close(m_lockFd);
        m_lockFd = std::exchange(other.m_lockFd, -1);
    }
    return *this;
}

DeviceFolder::~DeviceFolder()
{
    // The lock file stays: removing it would let a host starting now lock a new file while
    // another still holds the old one.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

std::optional<DeviceFolder> DeviceFolder::Prepare(const std::filesystem::path &folder, std::string *error)
{
    const std::string name = folder.string();
    if ((folder / kLongestSocketName).native().size() >= sizeof(sockaddr_un::sun_path)) {
        *error = "the device folder " + name + " is too long a path for the units' sockets";
        return std::nullopt;
    }
    if (const std::error_code made = MakeFolder(folder)) {
        *error = "cannot make the device folder " + name + ": " + made.message();
        return std::nullopt;
    }
    std::error_code checked;
    if (!std::filesystem::is_directory(folder, checked)) {
        *error = "the device folder " + name + " is not a folder";
        return std::nullopt;
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        *error = "cannot make sockets in the device folder " + name + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // The lock goes with the open file, which a fork to the background shares, and with the
    // process when it ends in any way. Opening whatever else is there under the lock file's
    // name never waits (a FIFO would, for a writer), and only a file is taken for the lock.
    const std::filesystem::path lockPath = folder / kDeviceFolderLockName;
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0640);
    if (fd < 0) {
        *error = "cannot lock the device folder " + name + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat lockFile {};
    if (::fstat(fd, &lockFile) != 0 || !S_ISREG(lockFile.st_mode)) {
        ::close(fd);
        *error = "cannot lock the device folder " + name + ": its " + kDeviceFolderLockName + " is not a file";
        return std::nullopt;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int failure = errno;
        ::close(fd);
        *error = failure == EWOULDBLOCK
            ? "another device host serves the device folder " + name
            : "cannot lock the device folder " + name + ": " + std::strerror(failure);
        return std::nullopt;
    }
    return DeviceFolder(fd);
}

} // namespace devhost
