/*
 * Builds number `index` of a stream on demand from the seed and the index alone, so indices can be
 * drawn in any order.
 */
#include "tests/support/serial_stream.h"

#include "tests/support/mix64.h"

#include <string_view>

namespace testing_support {

namespace {

constexpr std::string_view kHeadCharacters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int kHeadLength = 11;
constexpr int kDigits = 8;

} // namespace

SerialStream::SerialStream(std::uint32_t seed, QChar separator) : m_seed(seed), m_separator(separator) {}

QString SerialStream::at(std::uint64_t index) const
{
    QString serial(kHeadLength + 1 + kDigits, Qt::Uninitialized);
    // The seed goes into the upper half, above any index below 100 million, so two seeds mix
    // different inputs for the same index.
    const std::uint64_t base = Mix64(index ^ (std::uint64_t(m_seed) << 32));
    for (int i = 0; i < kHeadLength; ++i)
        serial[i] = QChar::fromLatin1(kHeadCharacters[Mix64(base + std::uint64_t(i)) % kHeadCharacters.size()]);
    serial[kHeadLength] = m_separator;
    std::uint64_t number = index;
    // Writes the index in decimal from the last character back, zero-padded: index 42 ends in
    // "00000042".
    for (int i = kHeadLength + kDigits; i > kHeadLength; --i, number /= 10)
        serial[i] = QChar(u'0' + char16_t(number % 10));
    return serial;
}

} // namespace testing_support
