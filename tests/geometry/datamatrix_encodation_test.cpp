/*
 * Checks the encodation layer below the public encoder. It covers the codewords each scheme writes
 * at a given capacity, the 253-state padding, the Reed-Solomon generator and remainder, and the
 * look-ahead mode choice. Each encoding goes through the helper, which gives Encodation a
 * look-ahead scratch vector with one more entry than the text has bytes. The look-ahead is
 * compared with a direct reference count at every position and in every starting mode.
 */
#include "geometry/datamatrix_encodation_p.h"
#include "geometry/datamatrix_reed_solomon_p.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using geometry::datamatrix::Codewords;
using geometry::datamatrix::Encodation;
using geometry::datamatrix::LookAhead;
using geometry::datamatrix::Mode;
using geometry::datamatrix::Scheme;
using ::testing::ElementsAreArray;

// Views the string's chars as unsigned bytes without copying, so the span is only valid while the
// string lives.
std::span<const std::uint8_t> bytesOf(const std::string &text)
{
    return std::span(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
}

std::vector<int> encode(const std::string &text, Scheme scheme, int capacity)
{
    // One suffix slot for each position plus one for the end of the text; the encoder writes its
    // look-ahead results here.
    std::vector<LookAhead::Suffix> lookAhead(text.size() + 1);
    // Encodes the whole text; capacity bounds only what kept() returns, not the count the
    // Codewords holds.
    const Codewords codewords = Encodation(bytesOf(text), scheme, lookAhead).encode(capacity);
    // Copies the kept codewords into ints so gmock can compare them with the plain int arrays of
    // the cases.
    return std::vector<int>(codewords.kept().begin(), codewords.kept().end());
}

// One row of the table: a label printed on failure, the input, the scheme, the symbol's data
// capacity and the exact kept codewords.
struct CodewordCase {
    const char *name;
    std::string text;
    Scheme scheme;
    int capacity;
    std::vector<int> expected;
};

TEST(DataMatrixEncodation, WritesTheCodewordsOfEachScheme)
{
    // Examples traced through the standard's rules: digit pairs are 130 plus their value, so "12"
    // gives 142. C40 "AB" packs 14, 15 and a shift-1 pad of 0 as 1600·14 + 40·15 + 0 + 1 = 23001,
    // written as 89 and 217. EDIFACT "ABCD" packs the 6-bit values 1, 2, 3, 4 into 4, 32 and 196.
    const CodewordCase cases[] = {
        {"digit pairs", "123456", Scheme::Ascii, 3, {142, 164, 186}},
        {"odd digit and letters", "1a2", Scheme::Ascii, 5, {50, 98, 51}},
        {"upper shift", "\xE9", Scheme::Ascii, 3, {235, 106}},
        {"single C40 value leaves for ASCII", "A", Scheme::C40, 3, {230, 254, 66}},
        {"single C40 value at the end of the symbol", "ABCD", Scheme::C40, 4, {230, 89, 233, 69}},
        {"two C40 values padded with shift 1", "AB", Scheme::C40, 3, {230, 89, 217}},
        {"unlatch before padding", "AB", Scheme::C40, 5, {230, 89, 217, 254}},
        {"no unlatch when one pad is left", "AB", Scheme::C40, 4, {230, 89, 217}},
        {"shift pair split by a triplet is backed off", "AB!", Scheme::C40, 8, {230, 89, 217, 254, 34}},
        {"C40 upper shift", "\xC1", Scheme::C40, 5, {230, 10, 255, 254}},
        {"Text lower case", "ab", Scheme::Text, 3, {239, 89, 217}},
        {"Text upper case needs shift 3", "A", Scheme::Text, 5, {239, 12, 169, 254}},
        {"best picks C40 twice", "ABCDEF", Scheme::Best, 5, {230, 89, 233, 109, 36}},
        {"best unlatches before padding", "ABCDEF", Scheme::Best, 8, {230, 89, 233, 109, 36, 254}},
        {"EDIFACT group filling the symbol", "ABCD", Scheme::Edifact, 4, {240, 4, 32, 196}},
        {"EDIFACT unlatch implied near the end", "ABCD", Scheme::Edifact, 5, {240, 4, 32, 196}},
        {"EDIFACT unlatch value before padding", "ABCD", Scheme::Edifact, 8, {240, 4, 32, 196, 124}},
        {"EDIFACT leftovers in the unlatch group", "ABCDE", Scheme::Edifact, 8, {240, 4, 32, 196, 21, 240}},
        {"EDIFACT leftovers as ASCII at the end", "ABCDE", Scheme::Edifact, 6, {240, 4, 32, 196, 70}},
        {"EDIFACT leaves for a lower-case letter", "ABCDa", Scheme::Edifact, 10, {240, 4, 32, 196, 124, 98}},
    };
    // The case name is streamed into each failure message, so a failing row can be identified.
    for (const CodewordCase &c : cases)
        EXPECT_THAT(encode(c.text, c.scheme, c.capacity), ElementsAreArray(c.expected)) << c.name;
}

TEST(DataMatrixEncodation, CountsCodewordsBeyondEveryCapacity)
{
    // 130 non-digit characters take one ASCII codeword each, more than the 62 the capacity allows.
    const std::string text(130, 'x');
    const Encodation encodation(bytesOf(text), Scheme::Ascii, {});
    // size() still counts every codeword of the text, so a caller can tell how far the text
    // overflows.
    EXPECT_EQ(encodation.encode(62).size(), 130);
    // Only the first 62 codewords, the capacity, are kept.
    EXPECT_EQ(encodation.encode(62).kept().size(), 62u);
}

TEST(DataMatrixEncodation, PadsFollowThe253StateRule)
{
    std::array<std::uint8_t, 3> empty{};
    // With nothing written, padding starts at position 1, whose pad is always 129. Position 2
    // gives 129 + (149·2 mod 253) + 1 = 175. Position 3 gives 129 + 195 = 324, which is above 254
    // and wraps to 324 − 254 = 70.
    geometry::datamatrix::PadCodewords(empty, 0);
    EXPECT_THAT(empty, ElementsAreArray({129, 175, 70}));

    std::array<std::uint8_t, 5> one{66};
    // After one data codeword the first pad is still 129, but later pads take their position from
    // the start of the whole array, so the sequence differs from the empty case.
    geometry::datamatrix::PadCodewords(one, 1);
    EXPECT_THAT(one, ElementsAreArray({66, 129, 70, 220, 115}));
}

TEST(DataMatrixReedSolomon, GeneratorAndRemainder)
{
    // The generator for five error codewords, the length the 10x10 symbol uses.
    EXPECT_THAT(geometry::datamatrix::GeneratorPolynomial(5), ElementsAreArray({62, 111, 15, 48, 228}));

    // The example of the standard's annex: "123456" in a 10x10 symbol.
    const std::array<std::uint8_t, 3> data{142, 164, 186};
    std::array<std::uint8_t, 5> ecc{};
    // Fills ecc with the remainder of the data divided by the generator of ecc's length.
    geometry::datamatrix::ComputeErrorCorrection(data, ecc);
    EXPECT_THAT(ecc, ElementsAreArray({114, 25, 5, 88, 102}));
}

// The look-ahead exactly as described: counts from the given position to the end of the text.
Mode referenceLookAhead(const std::string &text, std::size_t position, Mode current)
{
    // Counts are in twelfths of a codeword, so the C40 and Text thirds and the EDIFACT quarters
    // stay whole numbers. Starting in ASCII, every other mode costs one latch (12). Starting
    // elsewhere, that mode is free, ASCII costs one unlatch and the others cost an unlatch and a
    // latch (24).
    long ascii = 0, c40 = 12, textCount = 12, edifact = 12;
    if (current != Mode::Ascii) {
        ascii = 12;
        c40 = current == Mode::C40 ? 0 : 24;
        textCount = current == Mode::Text ? 0 : 24;
        edifact = current == Mode::Edifact ? 0 : 24;
    }
    for (std::size_t i = position; i < text.size(); ++i) {
        // Reads the char as unsigned so that bytes 128 to 255 compare as large values, not
        // negative ones.
        const int c = static_cast<unsigned char>(text[i]);
        const bool digit = c >= '0' && c <= '9';
        // A digit costs half a codeword. Any other character first rounds a half codeword up to a
        // whole one, then adds one codeword, or two for values of 128 and above, which need an
        // upper shift. For "AB" from ASCII this gives 12, then ((12 + 6) / 12 + 1)·12 = 24.
        if (digit)
            ascii += 6;
        else
            ascii = ((ascii + 6) / 12 + (c >= 128 ? 2 : 1)) * 12;
        const bool basic = c == ' ' || digit;
        // A value needs 8 twelfths (2/3 codeword) if it is in the mode's basic set, 16 if it needs
        // a shift, and 32 if it needs an upper shift as well. For "AB" from ASCII, C40 reaches 12
        // + 8 + 8 = 28, which loses to ASCII's 24.
        c40 += basic || (c >= 'A' && c <= 'Z') ? 8 : c < 128 ? 16 : 32;
        textCount += basic || (c >= 'a' && c <= 'z') ? 8 : c < 128 ? 16 : 32;
        // EDIFACT takes 3/4 codeword for values 32 to 94; anything else costs 39 or 51 twelfths.
        edifact += c >= 32 && c <= 94 ? 9 : c < 128 ? 39 : 51;
    }
    // The order of tests breaks ties: ASCII wins any tie, EDIFACT beats Text on a tie but must be
    // strictly below C40, and Text must be strictly below C40.
    if (ascii <= c40 && ascii <= textCount && ascii <= edifact)
        return Mode::Ascii;
    if (edifact <= textCount && edifact < c40)
        return Mode::Edifact;
    if (textCount < c40)
        return Mode::Text;
    return Mode::C40;
}

TEST(DataMatrixLookAhead, AgreesWithTheDirectCountAtEveryPosition)
{
    // Alphabets that make each mode win somewhere.
    const std::string alphabets[] = {"0123456789", "ABCDEFGHIJ 0123", "abcdefghij 0123", "!#$%&*+-./:;<=>?@ABC",
                                     "0123456789Aa!\x01\xE9"};
    // A fixed seed makes every run produce the same 300 texts, so a failure can be reproduced.
    std::mt19937 random(2104);
    for (int round = 0; round < 300; ++round) {
        // Cycles through the alphabets so each one is used in every fifth round.
        const std::string &alphabet = alphabets[round % std::size(alphabets)];
        std::string text;
        const int length = std::uniform_int_distribution<int>(1, 60)(random);
        for (int i = 0; i < length; ++i)
            text += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
        // Fresh scratch storage for each text, with one slot past the last position.
        std::vector<LookAhead::Suffix> suffix(text.size() + 1);
        const LookAhead lookAhead(bytesOf(text), suffix);
        for (std::size_t position = 0; position < text.size(); ++position)
            for (const Mode mode : {Mode::Ascii, Mode::C40, Mode::Text, Mode::Edifact})
                ASSERT_EQ(lookAhead.next(position, mode), referenceLookAhead(text, position, mode))
                    << text << " at " << position << " in mode " << static_cast<int>(mode);
    }
}

} // namespace
