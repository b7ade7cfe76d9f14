#pragma once

// NTSTATUS-style status values: what the device host answers to every request of the device
// channel, and what the program's channel client reports for failures of its own (a lost
// connection, a request that got no answer in time). Shared as source by the program and the
// Qt-free device host, so it uses the C++ standard library only.

#include <cstdint>

namespace machine {

using NtStatus = std::uint32_t;

inline constexpr NtStatus STATUS_SUCCESS = 0x00000000;
inline constexpr NtStatus STATUS_TIMEOUT = 0x00000102;
inline constexpr NtStatus STATUS_PENDING = 0x00000103;
inline constexpr NtStatus STATUS_UNSUCCESSFUL = 0xC0000001;
inline constexpr NtStatus STATUS_NOT_IMPLEMENTED = 0xC0000002;
inline constexpr NtStatus STATUS_INVALID_PARAMETER = 0xC000000D;
inline constexpr NtStatus STATUS_NO_SUCH_DEVICE = 0xC000000E;
inline constexpr NtStatus STATUS_INVALID_DEVICE_REQUEST = 0xC0000010;
inline constexpr NtStatus STATUS_ACCESS_DENIED = 0xC0000022;
inline constexpr NtStatus STATUS_BUFFER_TOO_SMALL = 0xC0000023;
inline constexpr NtStatus STATUS_DELETE_PENDING = 0xC0000056;
inline constexpr NtStatus STATUS_INSUFFICIENT_RESOURCES = 0xC000009A;
inline constexpr NtStatus STATUS_DEVICE_NOT_CONNECTED = 0xC000009D;
inline constexpr NtStatus STATUS_IO_TIMEOUT = 0xC00000B5;
inline constexpr NtStatus STATUS_CANCELLED = 0xC0000120;
inline constexpr NtStatus STATUS_DEVICE_REMOVED = 0xC00002B6;

// Success and informational values have the top bit clear; STATUS_TIMEOUT (0x102) is one.
constexpr bool NT_SUCCESS(NtStatus status)
{
    return (status & 0x80000000u) == 0;
}

} // namespace machine
