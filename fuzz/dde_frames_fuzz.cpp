// Any bytes fed to the DDE frame reader, in pieces of any size, give messages that encode
// back to exactly the bytes they came from, then at most one error; the reader never holds
// more than one frame's bytes beyond the piece it was given.
#include "platform/dde_frame.h"

#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the piece size, the rest is the stream.
    const qsizetype piece = data[0] % 32 + 1;
    const char *stream = reinterpret_cast<const char *>(data + 1);
    const qsizetype length = qsizetype(size - 1);
    platform::DdeFrameReader reader;
    QByteArray decoded;
    bool failed = false;
    for (qsizetype at = 0; at < length && !failed; at += piece) {
        reader.Feed(stream + at, std::min(piece, length - at));
        fuzz_support::Check(reader.Buffered() <= qsizetype(4 + platform::kMaxDdeFrameBody) + piece);
        platform::DdeMessage message;
        for (;;) {
            const auto status = reader.Next(message);
            if (status == platform::DdeFrameReader::Status::NeedMore)
                break;
            if (status == platform::DdeFrameReader::Status::Error) {
                fuzz_support::Check(!reader.Error().isEmpty());
                failed = true;
                break;
            }
            const std::optional<QByteArray> frame = platform::EncodeDdeFrame(message);
            fuzz_support::Check(frame.has_value());
            decoded += *frame;
        }
    }
    fuzz_support::Check(QByteArray(stream, decoded.size()) == decoded);
    return 0;
}
