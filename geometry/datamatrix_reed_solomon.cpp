#include "geometry/datamatrix_reed_solomon_p.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace geometry::datamatrix {
namespace {

// GF(256) with x^8 + x^5 + x^3 + x^2 + 1 (0x12D) and generator 2, as constant tables. The
// antilogarithms repeat once so that the sum of two logarithms indexes them directly.
struct GaloisField {
    std::array<std::uint8_t, 2 * 255> antilog{};
    std::array<std::uint8_t, 256> log{};

    constexpr GaloisField()
    {
        int value = 1;
        for (int power = 0; power < 255; ++power) {
            antilog[power] = antilog[power + 255] = static_cast<std::uint8_t>(value);
            log[value] = static_cast<std::uint8_t>(power);
            value <<= 1;
            if (value > 255)
                value ^= 0x12D;
        }
    }

    constexpr std::uint8_t multiply(std::uint8_t a, std::uint8_t b) const
    {
        if (a == 0 || b == 0)
            return 0;
        return antilog[log[a] + log[b]];
    }
};

constexpr GaloisField kField;

// Generator polynomials for every count up to the largest a selectable size uses, also as
// logarithms for the division (no coefficient is 0).
struct Generators {
    std::array<std::array<std::uint8_t, kMaxEccCodewords>, kMaxEccCodewords + 1> coefficients{};
    std::array<std::array<std::uint8_t, kMaxEccCodewords>, kMaxEccCodewords + 1> logs{};

    constexpr Generators()
    {
        for (int count = 1; count <= kMaxEccCodewords; ++count) {
            // poly[j] is the coefficient of x^j; start from 1 and multiply by (x + 2^i).
            std::array<std::uint8_t, kMaxEccCodewords + 1> poly{};
            poly[0] = 1;
            for (int i = 1; i <= count; ++i) {
                const std::uint8_t root = kField.antilog[i];
                for (int j = i; j > 0; --j)
                    poly[j] = poly[j - 1] ^ kField.multiply(poly[j], root);
                poly[0] = kField.multiply(poly[0], root);
            }
            for (int j = 0; j < count; ++j) {
                coefficients[count][j] = poly[count - 1 - j];
                logs[count][j] = kField.log[coefficients[count][j]];
            }
        }
    }
};

constexpr Generators kGenerators;

static_assert(kGenerators.coefficients[5][0] == 62 && kGenerators.coefficients[5][4] == 228);

} // namespace

std::span<const std::uint8_t> GeneratorPolynomial(int count)
{
    assert(count >= 1 && count <= kMaxEccCodewords);
    return std::span(kGenerators.coefficients[count]).first(count);
}

void ComputeErrorCorrection(std::span<const std::uint8_t> data, std::span<std::uint8_t> ecc)
{
    const std::size_t count = ecc.size();
    assert(count >= 1 && count <= kMaxEccCodewords);
    const std::array<std::uint8_t, kMaxEccCodewords> &generatorLogs = kGenerators.logs[count];
    const std::size_t last = count - 1;
    std::fill(ecc.begin(), ecc.end(), std::uint8_t{0});
    for (const std::uint8_t codeword : data) {
        const std::uint8_t feedback = codeword ^ ecc[0];
        std::copy(ecc.begin() + 1, ecc.end(), ecc.begin());
        ecc[last] = 0;
        if (feedback == 0)
            continue;
        const int feedbackLog = kField.log[feedback];
        for (std::size_t j = 0; j < count; ++j)
            ecc[j] ^= kField.antilog[feedbackLog + generatorLogs[j]];
    }
}

} // namespace geometry::datamatrix
