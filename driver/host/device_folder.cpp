#include "driver/host/device_folder.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace devhost {

namespace {

// The longest socket name: the link of the highest unit number.
constexpr const char *kLongestSocketName = "KAVELUSB65536";

} // namespace

bool PrepareDeviceFolder(const std::filesystem::path &folder, std::string *error)
{
    const std::string name = folder.string();
    if ((folder / kLongestSocketName).native().size() >= sizeof(sockaddr_un::sun_path)) {
        *error = "the device folder " + name + " is too long a path for the units' sockets";
        return false;
    }
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
        *error = "cannot make the device folder " + name + ": " + made.message();
        return false;
    }
    if (!std::filesystem::is_directory(folder, made)) {
        *error = "the device folder " + name + " is not a folder";
        return false;
    }
    ::chmod(folder.c_str(), 0750);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        *error = "cannot make sockets in the device folder " + name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace devhost
