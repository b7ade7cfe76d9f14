/*
 * Gives the status codes of the kernel-services layer their 32-bit values. The sign and severity
 * bits of those values are what the classification helpers test. Success and informational codes
 * are small non-negative numbers. Warning and error codes set the top bit, so they become negative
 * when stored as a signed 32-bit NTSTATUS.
 */
#pragma once

// Status values of the kernel-services layer, with the numeric values the device channel
// carries to the program unchanged.

#include <cstdint>

namespace kwdm {

using NTSTATUS = std::int32_t;

// Converts an unsigned literal so that values at or above 0x80000000 become negative. Without it,
// those literals would not fit the signed type without a narrowing error in a constant expression.
constexpr NTSTATUS Status(std::uint32_t value) { return static_cast<NTSTATUS>(value); }

inline constexpr NTSTATUS STATUS_SUCCESS = 0;
inline constexpr NTSTATUS STATUS_TIMEOUT = 0x102;
// Non-negative, so NT_SUCCESS holds even though the request has not finished yet.
inline constexpr NTSTATUS STATUS_PENDING = 0x103;
// The top two bits are 10, so NT_SUCCESS is false (the value is negative), but NT_ERROR is false
// too.
inline constexpr NTSTATUS STATUS_DEVICE_BUSY = Status(0x80000011);
// The top two bits are 11, so the value is negative and NT_ERROR is true.
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = Status(0xC0000001);
inline constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = Status(0xC0000002);
inline constexpr NTSTATUS STATUS_INVALID_HANDLE = Status(0xC0000008);
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = Status(0xC000000D);
inline constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = Status(0xC000000E);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = Status(0xC0000010);
inline constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = Status(0xC0000016);
inline constexpr NTSTATUS STATUS_ACCESS_DENIED = Status(0xC0000022);
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = Status(0xC0000023);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = Status(0xC0000034);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_COLLISION = Status(0xC0000035);
inline constexpr NTSTATUS STATUS_DELETE_PENDING = Status(0xC0000056);
inline constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = Status(0xC000009A);
inline constexpr NTSTATUS STATUS_DEVICE_NOT_CONNECTED = Status(0xC000009D);
inline constexpr NTSTATUS STATUS_IO_TIMEOUT = Status(0xC00000B5);
inline constexpr NTSTATUS STATUS_NOT_SUPPORTED = Status(0xC00000BB);
inline constexpr NTSTATUS STATUS_CANCELLED = Status(0xC0000120);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_STATE = Status(0xC0000184);
inline constexpr NTSTATUS STATUS_DEVICE_CONFIGURATION_ERROR = Status(0xC0000182);
inline constexpr NTSTATUS STATUS_DEVICE_REMOVED = Status(0xC00002B6);

// Success and informational values (severity 0 and 1).
constexpr bool NT_SUCCESS(NTSTATUS status) { return status >= 0; }
// Error values (severity 3): the I/O manager then returns no output bytes.
constexpr bool NT_ERROR(NTSTATUS status) { return (static_cast<std::uint32_t>(status) >> 30) == 3; }

} // namespace kwdm
