#include "driver/host/interface_directory.h"

#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace devhost {

InterfaceDirectory::InterfaceDirectory(std::filesystem::path folder)
    : m_folder(std::move(folder))
{
    std::filesystem::create_directories(m_folder);
    std::filesystem::permissions(m_folder, std::filesystem::perms(0750));
    for (const auto &entry : std::filesystem::directory_iterator(m_folder)) {
        std::error_code ignored;
        std::filesystem::remove(entry.path(), ignored);
    }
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
