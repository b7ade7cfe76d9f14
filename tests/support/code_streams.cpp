/*
 * Builds the fixed list of named code generators for the duplicate index: three VIN streams and
 * two serial streams, all from one seed.
 */
#include "tests/support/code_streams.h"

#include "tests/support/serial_stream.h"
#include "tests/support/vin_stream.h"

namespace testing_support {

std::vector<CodeStream> CodeStreams(std::uint32_t seed)
{
    const auto vins = [seed](VinStream::Kind kind) {
        // The stream is captured by value in the returned function, so each CodeStream owns its
        // own generator. The lambda is not mutable, so at() is called on a const copy.
        return [stream = VinStream(kind, seed)](std::uint64_t index) { return stream.at(index); };
    };
    const auto serials = [seed](QChar separator) {
        return [stream = SerialStream(seed, separator)](std::uint64_t index) { return stream.at(index); };
    };
    return {
        {"sequential VINs", vins(VinStream::Kind::Sequential), true},
        {"mixed VINs", vins(VinStream::Kind::Mixed), true},
        {"random VINs", vins(VinStream::Kind::Random), true},
        {"serials with a dash", serials(u'-'), false},
        {"serials with a slash", serials(u'/'), false},
    };
}

} // namespace testing_support
