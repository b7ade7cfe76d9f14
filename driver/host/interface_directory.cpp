#include "driver/host/interface_directory.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace devhost {

namespace {

constexpr std::string_view kEntryPrefix = "KAVELUSB";
constexpr std::string_view kTemporarySuffix = ".new";
// What the host makes at start to see that the folder takes an entry.
constexpr std::string_view kProbeName = ".probe";

// Whether `name` is an entry's: the prefix and a unit's number, as the driver names its links.
bool IsEntryName(std::string_view name)
{
    return name.size() > kEntryPrefix.size() && name.starts_with(kEntryPrefix)
        && std::all_of(name.begin() + std::ptrdiff_t(kEntryPrefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `name` is one the host makes: an entry's, an entry's on its way in, or its probe's.
bool IsOwnName(std::string_view name)
{
    if (name == kProbeName)
        return true;
    if (name.starts_with('.') && name.ends_with(kTemporarySuffix))
        return IsEntryName(name.substr(1, name.size() - 1 - kTemporarySuffix.size()));
    return IsEntryName(name);
}

// Makes the folder ready for entries: there (made with mode 0750 when missing), a folder,
// rid of what an earlier host left under the names the host makes (anything else there is
// someone else's), and taking a new entry. The first failure is the result.
std::error_code Prepare(const std::filesystem::path &folder)
{
    std::error_code error;
    if (::mkdir(folder.c_str(), 0700) == 0) {
        if (::chmod(folder.c_str(), 0750) != 0)
            return {errno, std::generic_category()};
    } else if (errno != EEXIST) {
        return {errno, std::generic_category()};
    }
    if (!std::filesystem::is_directory(folder, error))
        return error ? error : std::make_error_code(std::errc::not_a_directory);
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // A folder under such a name is left as it is (removing it could fail, or lose what
        // someone keeps in it); a link is removed itself.
        if (!IsOwnName(it->path().filename().native()) || std::filesystem::is_directory(it->symlink_status(error)))
            continue;
        std::filesystem::remove(it->path(), error);
        if (error)
            return error;
    }
    if (error)
        return error;
    // An entry can be made there: the folder is not read-only to this process.
    const std::filesystem::path probe = folder / kProbeName;
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
    if (fd < 0)
        return {errno, std::generic_category()};
    ::close(fd);
    std::filesystem::remove(probe, error);
    return error;
}

} // namespace

InterfaceDirectory::InterfaceDirectory(std::filesystem::path folder, std::string *error)
    : m_folder(std::move(folder))
{
    if (const std::error_code failed = Prepare(m_folder))
        *error = "cannot use the interface folder " + m_folder.string() + ": " + failed.message();
}

void InterfaceDirectory::enable(const std::string &name)
{
    const std::filesystem::path temporary = m_folder / ("." + name + std::string(kTemporarySuffix));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
    if (fd < 0)
        return;
    ::close(fd);
    std::error_code error;
    std::filesystem::rename(temporary, m_folder / name, error);
}

void InterfaceDirectory::disable(const std::string &name)
{
    std::error_code ignored;
    std::filesystem::remove(m_folder / name, ignored);
}

} // namespace devhost
