#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace machine {

// Which file a path names at a moment: its file system, inode and last status change. A file
// removed and made again under the same name is another file, even where the inode number is
// used again.
struct SocketFileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;
    friend bool operator==(const SocketFileIdentity &, const SocketFileIdentity &) = default;
};

// The identity of the file at `path`, or none when there is no file there.
std::optional<SocketFileIdentity> SocketFileIdentityOf(const std::filesystem::path &path);

} // namespace machine
