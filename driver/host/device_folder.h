#pragma once

// The device folder, where the host makes a socket per unit and its interface folder. The host
// prepares it once at start and refuses to serve from a folder it cannot use.

#include <filesystem>
#include <string>

namespace devhost {

// Makes the folder when it is missing (mode 0750) and checks that it is a folder this process
// can make sockets in, short enough that the longest name a unit's socket gets still fits a
// socket address. False with `error` saying why when it is not.
bool PrepareDeviceFolder(const std::filesystem::path &folder, std::string *error);

} // namespace devhost
