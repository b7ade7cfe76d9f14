#include "driver/host/interface_directory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace devhost {

namespace {

// Makes the folder ready for entries: there (made with mode 0750 when missing), a folder,
// emptied of the entries an earlier host left, and taking a new entry. The first failure is
// the result.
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
        std::filesystem::remove(it->path(), error);
        if (error)
            return error;
    }
    if (error)
        return error;
    // An entry can be made there: the folder is not read-only to this process.
    const std::filesystem::path probe = folder / ".probe";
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
    const std::filesystem::path temporary = m_folder / ("." + name + ".new");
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
