#pragma once

#include "geometry/datamatrix_sizes_p.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace geometry::datamatrix {

// The encodation chosen by the operator; Best mixes the four others character block by block.
enum class Scheme { Ascii, Best, C40, Text, Edifact };

// The encodation mode in force at one place of the codeword stream.
enum class Mode { Ascii, C40, Text, Edifact };

// The data codewords of one symbol. The first kMaxDataCodewords are kept; any beyond (a text
// too long for every size) are only counted.
class Codewords {
public:
    void push(std::uint8_t codeword)
    {
        if (m_count < kMaxDataCodewords)
            m_kept[m_count] = codeword;
        ++m_count;
    }
    int size() const { return m_count; }
    std::span<const std::uint8_t> kept() const
    {
        return std::span(m_kept).first(m_count < kMaxDataCodewords ? m_count : kMaxDataCodewords);
    }

private:
    std::array<std::uint8_t, kMaxDataCodewords> m_kept{};
    int m_count = 0;
};

// Chooses the mode of the next block of best encodation from the character counts of every
// mode over the rest of the text, in twelfths of a codeword. The counts of all positions are
// prepared once, from the end of the text backwards, so each choice costs constant time.
class LookAhead {
public:
    // Counts from one position to the end of the text. The ASCII count depends on where it
    // starts; starts differing by a whole codeword give results differing by the same, so two
    // starts (a whole and a half codeword) describe all of them.
    struct Suffix {
        std::int64_t asciiFromWhole;
        std::int64_t asciiFromHalf;
        std::int64_t c40;
        std::int64_t text;
        std::int64_t edifact;
    };

    // Prepares the counts of `text` in `suffix`, which holds text.size() + 1 entries and is
    // the caller's, so that no encoding allocates memory.
    LookAhead(std::span<const std::uint8_t> text, std::span<Suffix> suffix);

    // The mode for the block starting at `position` while `current` is in force.
    Mode next(std::size_t position, Mode current) const;

private:
    std::span<const Suffix> m_suffix;
};

// The text (characters 0 to 255) in one scheme, ready to be encoded for any capacity. Best
// encodation keeps its look-ahead counts in `lookAhead` (text.size() + 1 entries; unused by
// the other schemes).
class Encodation {
public:
    Encodation(std::span<const std::uint8_t> text, Scheme scheme, std::span<LookAhead::Suffix> lookAhead);

    // The data codewords (without padding) for a symbol of `capacity` data codewords. Near the
    // end of the symbol the capacity decides how a C40, Text or EDIFACT run ends (an unlatch
    // is implied where the reader expects it); more codewords than `capacity` mean the text
    // does not fit.
    Codewords encode(int capacity) const;

private:
    std::span<const std::uint8_t> m_text;
    Scheme m_scheme;
    std::optional<LookAhead> m_lookAhead; // for Best only
};

// Fills `data` after its first `used` codewords with the pad codewords: 129, then the
// 253-state randomised pads.
void PadCodewords(std::span<std::uint8_t> data, int used);

} // namespace geometry::datamatrix
