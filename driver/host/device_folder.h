#pragma once

// The device folder, where the host makes a socket per unit and its interface folder. The host
// prepares it once at start, refuses to serve from a folder it cannot use, and holds the folder
// for as long as it runs: a second host on the same folder refuses to start instead of taking
// over the first one's sockets and interface entries.

#include <filesystem>
#include <optional>
#include <string>

namespace devhost {

// A device folder that this process serves from. Holding it holds an exclusive lock on the
// folder's lock file (kept in the folder; the lock goes with the process, however it ends).
// Move-only; the lock is released when the object goes.
class DeviceFolder {
public:
    DeviceFolder(DeviceFolder &&other) noexcept;
    DeviceFolder &operator=(DeviceFolder &&other) noexcept;
    DeviceFolder(const DeviceFolder &) = delete;
    DeviceFolder &operator=(const DeviceFolder &) = delete;
    ~DeviceFolder();

    // Makes the folder when it is missing (mode 0750; the mode of a folder that was already
    // there is left as it is), checks that it is a folder this process can make sockets in,
    // short enough that the longest name a unit's socket gets still fits a socket address, and
    // that no other device host serves from it. Nothing with `error` saying why otherwise.
    static std::optional<DeviceFolder> Prepare(const std::filesystem::path &folder, std::string *error);

private:
    explicit DeviceFolder(int lockFd);

    int m_lockFd = -1;
};

// The name of the lock file a device host holds in its folder.
inline constexpr const char *kDeviceFolderLockName = "kavelusbd.lock";

} // namespace devhost
