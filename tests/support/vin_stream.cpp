#include "tests/support/vin_stream.h"

#include "tests/support/mix64.h"

#include <array>
#include <random>
#include <string_view>

namespace testing_support {

namespace {

// The characters a VIN holds (no I, O or Q) and the model-year codes (neither U, Z nor 0 either).
constexpr std::string_view kVinCharacters = "0123456789ABCDEFGHJKLMNPRSTUVWXYZ";
constexpr std::string_view kYearCodes = "ABCDEFGHJKLMNPRSTVWXY123456789";
constexpr std::uint32_t kSerials = 1000000;
constexpr int kMakers = 6;

// The value of a character in the check-digit sum: digits their own, letters by the
// transliteration table of the standard.
int CharacterValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    constexpr std::array<int, 26> kLetters{1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2, 3, 4,
                                           5, 0, 7, 0, 9, 2, 3, 4, 5, 6, 7, 8, 9};
    return kLetters[std::size_t(c - 'A')];
}

char CheckDigit(const std::array<char, 17> &vin)
{
    constexpr std::array<int, 17> kWeights{8, 7, 6, 5, 4, 3, 2, 10, 0, 9, 8, 7, 6, 5, 4, 3, 2};
    int sum = 0;
    for (std::size_t i = 0; i < vin.size(); ++i)
        sum += kWeights[i] * CharacterValue(vin[i]);
    return sum % 11 == 10 ? 'X' : char('0' + sum % 11);
}

} // namespace

VinStream::VinStream(Kind kind, std::uint32_t seed) : m_kind(kind), m_seed(seed)
{
    if (kind == Kind::Random)
        return;
    std::mt19937 random(seed);
    const auto pick = [&](std::string_view from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    const int makers = kind == Kind::Mixed ? kMakers : 1;
    for (int maker = 0; maker < makers; ++maker) {
        Line line{};
        for (char &c : line.maker)
            c = pick(kVinCharacters);
        const int models = kind == Kind::Mixed ? std::uniform_int_distribution<int>(3, 5)(random) : 1;
        const int plants = kind == Kind::Mixed ? std::uniform_int_distribution<int>(2, 4)(random) : 1;
        std::vector<char> plantCodes;
        for (int plant = 0; plant < plants; ++plant)
            plantCodes.push_back(pick(kVinCharacters.substr(10)));
        for (int model = 0; model < models; ++model) {
            for (char &c : line.model)
                c = pick(kVinCharacters);
            for (const char plant : plantCodes) {
                line.plant = plant;
                m_lines.push_back(line);
            }
        }
    }
}

// The serial of a number: counting up in a sequential stream; in a mixed one a permutation of
// the million serials of the model year (a four-round Feistel network on two halves of 1000),
// so that serials look random and never repeat.
std::uint32_t VinStream::serial(std::uint64_t index) const
{
    const std::uint32_t n = std::uint32_t(index % kSerials);
    if (m_kind == Kind::Sequential)
        return n;
    std::uint32_t left = n / 1000;
    std::uint32_t right = n % 1000;
    for (std::uint64_t round = 0; round < 4; ++round) {
        const std::uint32_t next = (left + std::uint32_t(Mix64((m_seed * 4ULL + round) ^ (std::uint64_t(right) << 8)) % 1000)) % 1000;
        left = right;
        right = next;
    }
    return left * 1000 + right;
}

// The line of number `index` of a random stream: each character drawn from the index mixed with
// the seed, so that the line is one of its own.
VinStream::Line VinStream::randomLine(std::uint64_t index) const
{
    const std::uint64_t base = Mix64(index ^ (std::uint64_t(m_seed) << 32) ^ 0x5a5a5a5a5a5a5a5aULL);
    std::uint64_t draw = 0;
    const auto pick = [&](std::string_view from) { return from[Mix64(base + ++draw) % from.size()]; };
    Line line{};
    for (char &c : line.maker)
        c = pick(kVinCharacters);
    for (char &c : line.model)
        c = pick(kVinCharacters);
    line.plant = pick(kVinCharacters.substr(10));
    return line;
}

QString VinStream::at(std::uint64_t index) const
{
    const Line line = m_kind == Kind::Random ? randomLine(index)
                                             : m_lines[Mix64(index ^ (std::uint64_t(m_seed) << 32)) % m_lines.size()];
    std::array<char, 17> vin{};
    std::copy(std::begin(line.maker), std::end(line.maker), vin.begin());
    std::copy(std::begin(line.model), std::end(line.model), vin.begin() + 3);
    vin[9] = kYearCodes[(m_seed + index / kSerials) % kYearCodes.size()];
    vin[10] = line.plant;
    std::uint32_t serial = this->serial(index);
    for (std::size_t i = 16; i >= 11; --i, serial /= 10)
        vin[i] = char('0' + serial % 10);
    vin[8] = '0';
    vin[8] = CheckDigit(vin);
    return QString::fromLatin1(vin.data(), qsizetype(vin.size()));
}

} // namespace testing_support
