/*
 * Checks the binary frames of the device channel. Requests and replies share a header of five
 * little-endian 32-bit words (kind, id, two fields that depend on the kind, payload length),
 * followed by the payload. The tests encode frames field by field and decode them back. Hand-built
 * headers go through DecodeRequest and DecodeReply to pin down which error each malformed frame
 * gives. ErrorReply turns any failed decode into a reply whose status fails NT_SUCCESS, and that
 * reply must itself decode cleanly.
 */
#include "machine/device_channel_frames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace machine;
using namespace machine::channel;
using Bytes = std::vector<std::uint8_t>;

// Builds a raw frame of kHeaderSize plus payload bytes filled with 0xA5, then writes the five
// header words at offsets 0, 4, 8, 12 and 16. The length word is set apart from the payload size,
// so a caller can make them disagree: Header(1, 9, 0, 0, 5, 4) declares 5 bytes but carries 4.
Bytes Header(std::uint32_t kind, std::uint32_t id, std::uint32_t a, std::uint32_t b,
             std::uint32_t length, std::size_t payload = 0)
{
    Bytes bytes(kHeaderSize + payload, 0xA5);
    le::PutU32(bytes, 0, kind);
    le::PutU32(bytes, 4, id);
    le::PutU32(bytes, 8, a);
    le::PutU32(bytes, 12, b);
    le::PutU32(bytes, 16, length);
    return bytes;
}

TEST(DeviceChannelFrames, RequestBytesFieldByField)
{
    Request request;
    request.kind = FrameKind::DeviceControl;
    request.id = 0x01020304;
    request.code = ControlCode(CMD_VERSION);
    request.outputLength = 16;
    request.input = {0xAA, 0xBB};
    // Kind 1, then id 0x01020304 stored low byte first as 04 03 02 01, the control code at offset
    // 8, output length 16 at offset 12, input length 2 at offset 16, then the two input bytes. So
    // in a request the third and fourth words carry the code and the requested output length.
    const Bytes expected = {1, 0, 0, 0, 4, 3, 2, 1, 0x48, 0, 0x23, 0x81, 16, 0, 0, 0, 2, 0, 0, 0,
                            0xAA, 0xBB};
    EXPECT_EQ(EncodeRequest(request), expected);

    const auto decoded = DecodeRequest(expected);
    ASSERT_EQ(decoded.error, FrameError::None);
    EXPECT_EQ(decoded.frame.kind, FrameKind::DeviceControl);
    EXPECT_EQ(decoded.frame.id, request.id);
    EXPECT_EQ(decoded.frame.code, request.code);
    EXPECT_EQ(decoded.frame.outputLength, 16u);
    EXPECT_EQ(decoded.frame.input, request.input);
}

TEST(DeviceChannelFrames, ReplyRoundTripsWithLargestOutput)
{
    Reply reply;
    reply.kind = FrameKind::Read;
    reply.id = 77;
    reply.status = STATUS_IO_TIMEOUT;
    reply.information = 65536;
    // With the largest output the format allows, the encoded frame reaches kMaxFrameSize exactly,
    // and the status word sits at offset 8, where a request keeps its code.
    reply.output.assign(kMaxPayload, 0x5A);
    const Bytes bytes = EncodeReply(reply);
    EXPECT_EQ(bytes.size(), kMaxFrameSize);
    EXPECT_EQ(le::GetU32(bytes, 8), STATUS_IO_TIMEOUT);
    const auto decoded = DecodeReply(bytes);
    ASSERT_EQ(decoded.error, FrameError::None);
    EXPECT_EQ(decoded.frame.kind, FrameKind::Read);
    EXPECT_EQ(decoded.frame.id, 77u);
    EXPECT_EQ(decoded.frame.status, STATUS_IO_TIMEOUT);
    EXPECT_EQ(decoded.frame.information, 65536u);
    EXPECT_EQ(decoded.frame.output, reply.output);
}

// A sender that sends a header and then the payload as it lies puts the same frame on the
// wire as one that encodes the whole frame; a reply read in place says what a copied one does.
TEST(DeviceChannelFrames, HeaderAndPayloadSentApartMakeTheWholeFrame)
{
    Request control;
    control.id = 3;
    control.code = ControlCode(CMD_OUTPUT);
    control.outputLength = 0;
    control.input = Bytes(OutputRecord::kSize, 0x11);
    Request read;
    read.kind = FrameKind::Read;
    read.id = 4;
    read.outputLength = 512;
    Request cancel;
    cancel.kind = FrameKind::Cancel;
    for (const Request &request : {control, read, cancel}) {
        SCOPED_TRACE(int(request.kind));
        // The header is built from the input size alone and must carry the same length word as the
        // full encoding, so a sender can write the payload straight from its own buffer
        // afterwards.
        const FrameHeader header =
            EncodeRequestHeader(request.kind, request.id, request.code, request.outputLength, request.input.size());
        Bytes apart(header.begin(), header.end());
        apart.insert(apart.end(), request.input.begin(), request.input.end());
        EXPECT_EQ(apart, EncodeRequest(request));
    }

    Reply state;
    state.id = 5;
    state.information = 2;
    state.output = {0x34, 0x12};
    Reply refused;
    refused.kind = FrameKind::Write;
    refused.id = 6;
    refused.status = STATUS_INSUFFICIENT_RESOURCES;
    for (const Reply &reply : {state, refused}) {
        SCOPED_TRACE(reply.id);
        const FrameHeader header = EncodeReplyHeader(reply);
        Bytes apart(header.begin(), header.end());
        apart.insert(apart.end(), reply.output.begin(), reply.output.end());
        const Bytes whole = EncodeReply(reply);
        EXPECT_EQ(apart, whole);
        // The view reads the output in place inside whole, so whole has to stay alive while
        // view.frame.output is used; the bytes are copied into a vector here only to compare them.
        const auto view = DecodeReplyView(whole);
        ASSERT_EQ(view.error, FrameError::None);
        EXPECT_EQ(view.frame.kind, reply.kind);
        EXPECT_EQ(view.frame.id, reply.id);
        EXPECT_EQ(view.frame.status, reply.status);
        EXPECT_EQ(view.frame.information, reply.information);
        EXPECT_EQ(Bytes(view.frame.output.begin(), view.frame.output.end()), reply.output);
    }
}

TEST(DeviceChannelFrames, EveryKindOfRequestAcceptsItsOwnFields)
{
    // Kinds 1 to 4 are control, write, read and cancel, and each passes only with its own fields:
    // a write carries just a payload, a read just an output length, a cancel nothing, and a
    // control request a code, an output length and input.
    EXPECT_EQ(DecodeRequest(Header(2, 5, 0, 0, 3, 3)).error, FrameError::None);  // write
    EXPECT_EQ(DecodeRequest(Header(3, 6, 0, 512, 0)).error, FrameError::None);  // read
    EXPECT_EQ(DecodeRequest(Header(4, 0, 0, 0, 0)).error, FrameError::None);    // cancel
    EXPECT_EQ(DecodeRequest(Header(1, 7, ControlCode(CMD_GET_STATE), 2, 0)).error, FrameError::None);
}

TEST(DeviceChannelFrames, MalformedRequestsAreRefusedWithAReason)
{
    struct Case {
        const char *what;
        Bytes bytes;
        FrameError error;
        NtStatus status;
    };
    // The declared length matches the bytes present, so the only fault is a payload one byte
    // beyond kMaxPayload, which gives TooLong rather than LengthMismatch.
    const Bytes oversize = Header(2, 9, 0, 0, std::uint32_t(kMaxPayload + 1), kMaxPayload + 1);
    // One byte short of a full header, yet the kind and id words are still intact.
    Bytes cut = Header(1, 9, 0, 0, 0);
    cut.pop_back();
    // Only an unknown kind maps to STATUS_INVALID_DEVICE_REQUEST; every other fault in these cases
    // maps to STATUS_INVALID_PARAMETER. The declared length must equal the bytes after the header
    // exactly, and a length one too large fails just like one too small.
    const Case cases[] = {
        {"empty", {}, FrameError::TooShort, STATUS_INVALID_PARAMETER},
        {"short", cut, FrameError::TooShort, STATUS_INVALID_PARAMETER},
        {"oversize", oversize, FrameError::TooLong, STATUS_INVALID_PARAMETER},
        {"length too large", Header(1, 9, 0, 0, 5, 4), FrameError::LengthMismatch,
         STATUS_INVALID_PARAMETER},
        {"length too small", Header(1, 9, 0, 0, 3, 4), FrameError::LengthMismatch,
         STATUS_INVALID_PARAMETER},
        {"kind zero", Header(0, 9, 0, 0, 0), FrameError::UnknownKind, STATUS_INVALID_DEVICE_REQUEST},
        {"kind five", Header(5, 9, 0, 0, 0), FrameError::UnknownKind, STATUS_INVALID_DEVICE_REQUEST},
        {"write with code", Header(2, 9, 1, 0, 0), FrameError::FieldsNotAllowed,
         STATUS_INVALID_PARAMETER},
        {"write with output", Header(2, 9, 0, 1, 0), FrameError::FieldsNotAllowed,
         STATUS_INVALID_PARAMETER},
        {"read with bytes", Header(3, 9, 0, 4, 1, 1), FrameError::FieldsNotAllowed,
         STATUS_INVALID_PARAMETER},
        {"cancel with bytes", Header(4, 9, 0, 0, 1, 1), FrameError::FieldsNotAllowed,
         STATUS_INVALID_PARAMETER},
        {"output too long", Header(1, 9, 0, std::uint32_t(kMaxPayload + 1), 0),
         FrameError::OutputTooLong, STATUS_INVALID_PARAMETER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto decoded = DecodeRequest(c.bytes);
        EXPECT_EQ(decoded.error, c.error) << FrameErrorText(decoded.error);
        const Reply reply = ErrorReply(decoded);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_FALSE(NT_SUCCESS(reply.status));
        EXPECT_TRUE(reply.output.empty());
        // The id is echoed once the first eight bytes, the kind and id words, are present; the
        // empty frame has no id to read, so its reply id is not checked.
        if (c.bytes.size() >= 8) {
            EXPECT_EQ(reply.id, 9u);
        }
        // Whatever went wrong, the answer is itself a well-formed reply.
        EXPECT_EQ(DecodeReply(EncodeReply(reply)).error, FrameError::None);
    }
}

TEST(DeviceChannelFrames, MalformedRepliesAreRefused)
{
    // Replies follow the request rules, except that kind zero is accepted whatever its status, as
    // long as it carries no output.
    EXPECT_EQ(DecodeReply(Bytes(5, 0)).error, FrameError::TooShort);
    EXPECT_EQ(DecodeReply(Header(5, 1, 0, 0, 0)).error, FrameError::UnknownKind);
    EXPECT_EQ(DecodeReply(Header(1, 1, 0, 0, 2, 1)).error, FrameError::LengthMismatch);
    EXPECT_EQ(DecodeReply(Header(0, 0, 0, 0, 1, 1)).error, FrameError::FieldsNotAllowed);
    EXPECT_EQ(DecodeReply(Header(0, 0, STATUS_ACCESS_DENIED, 0, 0)).error, FrameError::None);
}

TEST(DeviceChannelFrames, StatusClassesAndPaths)
{
    EXPECT_TRUE(NT_SUCCESS(STATUS_SUCCESS));
    // NT_SUCCESS follows the NTSTATUS convention that success and informational codes pass. So
    // STATUS_TIMEOUT passes, while STATUS_IO_TIMEOUT, an error code, fails, as does any value with
    // the top bit set.
    EXPECT_TRUE(NT_SUCCESS(STATUS_TIMEOUT)); // CMD_PAUSE's answer when the motors do not stop
    EXPECT_FALSE(NT_SUCCESS(STATUS_IO_TIMEOUT));
    EXPECT_FALSE(NT_SUCCESS(0x80000005)); // a warning is not a success
    // The name gains a fixed prefix and the result is placed directly inside the given folder.
    EXPECT_EQ(DevicePath("/run/kavelusb", "USB1"), std::filesystem::path("/run/kavelusb/KAVELUSB1"));
}

} // namespace
