/*
 * Reads the device, inode and status-change time of a path with stat, so a file replaced under the
 * same name compares unequal.
 */
#include "machine/socket_file_identity.h"

#include <sys/stat.h>

namespace machine {

std::optional<SocketFileIdentity> SocketFileIdentityOf(const std::filesystem::path &path)
{
    struct stat status {};
    // Any failure of stat, and not only a missing file, gives none.
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return SocketFileIdentity{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino),
                              std::int64_t(status.st_ctim.tv_sec), std::int64_t(status.st_ctim.tv_nsec)};
}

} // namespace machine
