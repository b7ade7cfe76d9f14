#pragma once

#include "datasources/block_vector.h"

#include <cstdint>
#include <memory_resource>
#include <string_view>
#include <vector>

namespace datasources {

// Texts kept one after another in blocks of 16 KB (a longer text in a block of its own), each
// named by a 32-bit reference: adding a text moves at most the few texts of the first block and
// never copies the list of blocks whole (see BlockVector), and a text costs its characters and
// 4 bytes. Texts are only ever added, the last one may be
// taken back, until all are cleared.
//
// All memory comes from the memory resource given on construction. Not thread-safe.
class HeadTexts {
public:
    explicit HeadTexts(std::pmr::memory_resource *memory);

    // Keeps a copy of `text` and names it in `reference`; false, with nothing kept, without
    // memory for it or once 8 GB of texts are kept.
    bool add(std::u16string_view text, std::uint32_t &reference);
    // Takes back the text added last, which `reference` names.
    void removeLast(std::uint32_t reference);
    // The text `reference` names.
    std::u16string_view at(std::uint32_t reference) const;
    // Forgets every text and gives back all memory.
    void clear();

private:
    std::pmr::memory_resource *m_memory;
    BlockVector<std::pmr::vector<char16_t>, 256> m_blocks;
};

} // namespace datasources
