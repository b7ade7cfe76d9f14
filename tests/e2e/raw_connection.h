#pragma once

// A connection to a unit of the device host of its own, speaking frames byte by byte, for tests
// that send what the program's channel client never would.

#include "machine/device_channel_frames.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace e2e {

class RawConnection {
public:
    // Connects and expects the device host's answer to the open to be a success.
    explicit RawConnection(const std::filesystem::path &path);
    ~RawConnection();
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    int fd() const { return m_fd; }
    // Sends one frame as it stands (empty included); false when the socket did not take it.
    bool send(const std::vector<std::uint8_t> &frame);
    // The next reply, or nothing when none comes within `patience` or the connection ended.
    std::optional<machine::channel::Reply> receive(std::chrono::milliseconds patience = std::chrono::seconds(30));
    // Whether the device host has closed its end.
    bool closedByHost() const;

private:
    int m_fd = -1;
};

// A request frame with the given header fields and `payload` zero bytes; `length` overrides the
// payload length field.
std::vector<std::uint8_t> Frame(std::uint32_t kind, std::uint32_t id, std::uint32_t a, std::uint32_t b,
                                std::size_t payload, std::optional<std::uint32_t> length = std::nullopt);

} // namespace e2e
