#pragma once

// The device channel: how the program talks to a device unit of the device host. Each open
// handle is one Unix-domain SOCK_SEQPACKET connection to `<device dir>/KAVEL<name>`; every
// message on it is one frame. This header is shared as source by the program's channel client
// and the device host's socket front end, so it uses the C++ standard library only.
//
// The conversation:
// - Right after accepting, the device host sends one Create reply whose status is the driver's
//   answer to the open (STATUS_ACCESS_DENIED while another handle holds the unit; the host then
//   closes that connection). Closing the socket closes the handle.
// - The client sends requests: a device control (code, input bytes, output length), an
//   overlapped write (bytes), an overlapped read (length) or a cancel. Every request but a
//   cancel carries an id of the client's choosing and gets exactly one reply with that id, so
//   several requests may be pending on one connection at once. A cancel cancels every pending
//   request of the connection; each of them is then answered (STATUS_CANCELLED) and the cancel
//   itself gets no reply.
// - A malformed request is answered with an error status, the kind and id as far as they could
//   be read, and the connection stays open.
// - Only the device control of CMD_OPEN may carry descriptors: up to four eventfds passed with
//   SCM_RIGHTS, referred to by the OpenRecord's handle fields as 1-based indices into the
//   passed array (0 = none). Descriptors with any other frame are closed and the frame refused.
//
// Every field is a little-endian u32, written and read field by field.

#include "machine/command_set.h"
#include "machine/nt_status.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace machine::channel {

// Device sockets are named this prefix followed by the unit's name ("KAVELUSB1").
inline constexpr std::string_view kDeviceNamePrefix = "KAVEL";
// The folder inside the device folder holding one entry per enabled device interface, named
// like the unit's socket.
inline constexpr std::string_view kInterfaceDirectoryName = "interfaces";

// The most bytes a request may carry or a reply may return.
inline constexpr std::size_t kMaxPayload = 65536;
inline constexpr std::size_t kHeaderSize = 20;
inline constexpr std::size_t kMaxFrameSize = kHeaderSize + kMaxPayload;
// The most descriptors one frame may carry (the four events of CMD_OPEN).
inline constexpr std::size_t kMaxPassedDescriptors = 4;

enum class FrameKind : std::uint32_t {
    Create = 0, // replies only: the answer to the open
    DeviceControl = 1,
    Write = 2,
    Read = 3,
    Cancel = 4,
};

struct Request {
    FrameKind kind = FrameKind::DeviceControl;
    std::uint32_t id = 0;
    std::uint32_t code = 0;         // DeviceControl only
    std::uint32_t outputLength = 0; // DeviceControl and Read
    std::vector<std::uint8_t> input; // DeviceControl input or Write bytes
};

struct Reply {
    FrameKind kind = FrameKind::DeviceControl;
    std::uint32_t id = 0;
    NtStatus status = STATUS_SUCCESS;
    std::uint32_t information = 0;
    std::vector<std::uint8_t> output; // DeviceControl or Read output
};

// A reply read in place: its output stays in the bytes it was read from.
struct ReplyView {
    FrameKind kind = FrameKind::DeviceControl;
    std::uint32_t id = 0;
    NtStatus status = STATUS_SUCCESS;
    std::uint32_t information = 0;
    std::span<const std::uint8_t> output;
};

// The bytes of a frame before its payload.
using FrameHeader = std::array<std::uint8_t, kHeaderSize>;

enum class FrameError {
    None,
    TooShort,         // fewer bytes than the header
    TooLong,          // more bytes than kMaxFrameSize
    LengthMismatch,   // the payload length field disagrees with the frame's size
    UnknownKind,      // not a request (or reply) kind
    FieldsNotAllowed, // a field the kind does not use is not zero
    OutputTooLong,    // an output length above kMaxPayload
};

constexpr std::string_view FrameErrorText(FrameError error)
{
    switch (error) {
    case FrameError::None:
        return "no error";
    case FrameError::TooShort:
        return "frame shorter than its header";
    case FrameError::TooLong:
        return "frame longer than the largest allowed";
    case FrameError::LengthMismatch:
        return "payload length does not match the frame";
    case FrameError::UnknownKind:
        return "unknown frame kind";
    case FrameError::FieldsNotAllowed:
        return "field not used by this kind is set";
    case FrameError::OutputTooLong:
        return "output length larger than the largest allowed";
    }
    return "unknown error";
}

// The status a malformed request is answered with.
constexpr NtStatus StatusOf(FrameError error)
{
    return error == FrameError::UnknownKind ? STATUS_INVALID_DEVICE_REQUEST
                                            : STATUS_INVALID_PARAMETER;
}

template <class Frame>
struct Decoded {
    FrameError error = FrameError::None;
    // The frame when error is None; otherwise its kind and id as far as they could be read,
    // for the error reply.
    Frame frame;
};

namespace detail {

inline FrameHeader EncodeHeader(std::uint32_t kind, std::uint32_t id, std::uint32_t a, std::uint32_t b,
                                std::size_t payloadSize)
{
    FrameHeader header{};
    le::PutU32(header, 0, kind);
    le::PutU32(header, 4, id);
    le::PutU32(header, 8, a);
    le::PutU32(header, 12, b);
    le::PutU32(header, 16, std::uint32_t(payloadSize));
    return header;
}

inline std::vector<std::uint8_t> EncodeFrame(std::uint32_t kind, std::uint32_t id, std::uint32_t a,
                                             std::uint32_t b, std::span<const std::uint8_t> payload)
{
    const FrameHeader header = EncodeHeader(kind, id, a, b, payload.size());
    std::vector<std::uint8_t> bytes(kHeaderSize + payload.size());
    std::copy(header.begin(), header.end(), bytes.begin());
    std::copy(payload.begin(), payload.end(), bytes.begin() + std::ptrdiff_t(kHeaderSize));
    return bytes;
}

// Checks the frame's size and payload length; reads kind and id into `frame` when the header
// is there.
template <class Frame>
FrameError CheckFrame(std::span<const std::uint8_t> bytes, Frame &frame)
{
    if (bytes.size() < kHeaderSize) {
        if (bytes.size() >= 8)
            frame.id = le::GetU32(bytes, 4);
        return FrameError::TooShort;
    }
    frame.id = le::GetU32(bytes, 4);
    if (bytes.size() > kMaxFrameSize)
        return FrameError::TooLong;
    if (le::GetU32(bytes, 16) != bytes.size() - kHeaderSize)
        return FrameError::LengthMismatch;
    return FrameError::None;
}

} // namespace detail

// A request's bytes. The caller keeps input within kMaxPayload and outputLength within
// kMaxPayload; a request outside them is encoded as it stands and refused by the receiver.
inline std::vector<std::uint8_t> EncodeRequest(const Request &request)
{
    return detail::EncodeFrame(std::uint32_t(request.kind), request.id, request.code,
                               request.outputLength, request.input);
}

// The header of a request whose payload is `payloadSize` bytes: the header followed by the
// payload are the bytes EncodeRequest makes, for a sender that sends both parts as they lie.
inline FrameHeader EncodeRequestHeader(FrameKind kind, std::uint32_t id, std::uint32_t code,
                                       std::uint32_t outputLength, std::size_t payloadSize)
{
    return detail::EncodeHeader(std::uint32_t(kind), id, code, outputLength, payloadSize);
}

inline std::vector<std::uint8_t> EncodeReply(const Reply &reply)
{
    return detail::EncodeFrame(std::uint32_t(reply.kind), reply.id, reply.status, reply.information,
                               reply.output);
}

// The bytes EncodeReply puts before the reply's output, for a sender that sends the output as
// it lies.
inline FrameHeader EncodeReplyHeader(const Reply &reply)
{
    return detail::EncodeHeader(std::uint32_t(reply.kind), reply.id, reply.status, reply.information,
                                reply.output.size());
}

// Reads a request, checking every field against its kind: a Write carries bytes and no code or
// output length, a Read an output length only, a Cancel nothing.
inline Decoded<Request> DecodeRequest(std::span<const std::uint8_t> bytes)
{
    Decoded<Request> result;
    Request &r = result.frame;
    r.kind = FrameKind::DeviceControl;
    result.error = detail::CheckFrame(bytes, r);
    const std::uint32_t kind = bytes.size() >= 4 ? le::GetU32(bytes, 0) : 0;
    if (kind >= std::uint32_t(FrameKind::DeviceControl) && kind <= std::uint32_t(FrameKind::Cancel))
        r.kind = FrameKind(kind);
    if (result.error != FrameError::None)
        return result;
    if (kind < std::uint32_t(FrameKind::DeviceControl) || kind > std::uint32_t(FrameKind::Cancel)) {
        result.error = FrameError::UnknownKind;
        return result;
    }
    r.code = le::GetU32(bytes, 8);
    r.outputLength = le::GetU32(bytes, 12);
    const std::size_t payload = bytes.size() - kHeaderSize;
    const bool codeAllowed = r.kind == FrameKind::DeviceControl;
    const bool outputAllowed = r.kind == FrameKind::DeviceControl || r.kind == FrameKind::Read;
    const bool payloadAllowed = r.kind == FrameKind::DeviceControl || r.kind == FrameKind::Write;
    if ((!codeAllowed && r.code != 0) || (!outputAllowed && r.outputLength != 0) ||
        (!payloadAllowed && payload != 0)) {
        result.error = FrameError::FieldsNotAllowed;
        return result;
    }
    if (r.outputLength > kMaxPayload) {
        result.error = FrameError::OutputTooLong;
        return result;
    }
    r.input.assign(bytes.begin() + kHeaderSize, bytes.end());
    return result;
}

// Reads a reply: a Create reply carries no output; the others any output up to kMaxPayload. A
// Cancel reply only ever answers a malformed cancel. The view's output lies in `bytes`.
inline Decoded<ReplyView> DecodeReplyView(std::span<const std::uint8_t> bytes)
{
    Decoded<ReplyView> result;
    ReplyView &r = result.frame;
    result.error = detail::CheckFrame(bytes, r);
    if (result.error != FrameError::None)
        return result;
    const std::uint32_t kind = le::GetU32(bytes, 0);
    if (kind > std::uint32_t(FrameKind::Cancel)) {
        result.error = FrameError::UnknownKind;
        return result;
    }
    r.kind = FrameKind(kind);
    r.status = le::GetU32(bytes, 8);
    r.information = le::GetU32(bytes, 12);
    if (r.kind == FrameKind::Create && bytes.size() != kHeaderSize) {
        result.error = FrameError::FieldsNotAllowed;
        return result;
    }
    r.output = bytes.subspan(kHeaderSize);
    return result;
}

// DecodeReplyView, with the output copied.
inline Decoded<Reply> DecodeReply(std::span<const std::uint8_t> bytes)
{
    const Decoded<ReplyView> view = DecodeReplyView(bytes);
    Decoded<Reply> result;
    result.error = view.error;
    result.frame.kind = view.frame.kind;
    result.frame.id = view.frame.id;
    result.frame.status = view.frame.status;
    result.frame.information = view.frame.information;
    result.frame.output.assign(view.frame.output.begin(), view.frame.output.end());
    return result;
}

// The reply to a malformed request.
inline Reply ErrorReply(const Decoded<Request> &decoded)
{
    Reply reply;
    reply.kind = decoded.frame.kind;
    reply.id = decoded.frame.id;
    reply.status = StatusOf(decoded.error);
    return reply;
}

// The socket of a unit: `<device dir>/KAVEL<name>`.
inline std::filesystem::path DevicePath(const std::filesystem::path &deviceDirectory,
                                        std::string_view name)
{
    std::string fileName(kDeviceNamePrefix);
    fileName += name;
    return deviceDirectory / fileName;
}

// Where a device host started by the user puts its sockets: `$XDG_RUNTIME_DIR/kavelusb`, or
// `/run/kavelusb` (the system service) when no runtime folder is set.
inline std::filesystem::path DefaultDeviceDirectory()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0')
        return std::filesystem::path(runtime) / "kavelusb";
    return "/run/kavelusb";
}

} // namespace machine::channel
