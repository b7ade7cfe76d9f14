// Any bytes given to the device channel's frame decoders are either refused with a reason or
// decoded into a frame that encodes back to exactly those bytes.
#include "machine/device_channel_frames.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

using namespace machine::channel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const auto request = DecodeRequest(bytes);
    if (request.error == FrameError::None) {
        const auto again = EncodeRequest(request.frame);
        if (again.size() != size || !std::equal(again.begin(), again.end(), bytes.begin()))
            std::abort();
    } else if (DecodeReply(EncodeReply(ErrorReply(request))).error != FrameError::None) {
        std::abort();
    }
    const auto reply = DecodeReply(bytes);
    if (reply.error == FrameError::None) {
        const auto again = EncodeReply(reply.frame);
        if (again.size() != size || !std::equal(again.begin(), again.end(), bytes.begin()))
            std::abort();
    }
    return 0;
}
