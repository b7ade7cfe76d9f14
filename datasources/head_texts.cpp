#include "datasources/head_texts.h"

#include <algorithm>
#include <new>

namespace datasources {

namespace {

// A reference is a block's index over the offset of the text in it. Every block but the first
// is taken whole; the first grows as a vector does, so that a few texts take little memory.
constexpr int kOffsetBits = 13;
constexpr std::size_t kBlockUnits = std::size_t(1) << kOffsetBits;
constexpr std::size_t kFirstBlockUnits = 64;
constexpr std::size_t kMaxBlocks = std::size_t(1) << (32 - kOffsetBits);
// A text is kept as its length, in two units, followed by its characters.
constexpr std::size_t kLengthUnits = 2;

} // namespace

HeadTexts::HeadTexts(std::pmr::memory_resource *memory) : m_memory(memory), m_blocks(memory) {}

bool HeadTexts::add(std::u16string_view text, std::uint32_t &reference)
{
    if (text.size() > 0xffffffffU - kLengthUnits)
        return false;
    const std::size_t units = text.size() + kLengthUnits;
    try {
        // A text starts where an offset can name it; one longer than a block takes a block of
        // its own.
        if (m_blocks.empty() || m_blocks.back().size() >= kBlockUnits
            || m_blocks.back().size() + units > std::max(kBlockUnits, m_blocks.back().capacity())) {
            if (m_blocks.size() == kMaxBlocks || !m_blocks.makeRoomForOne())
                return false;
            std::pmr::vector<char16_t> &block = m_blocks.add();
            block.reserve(std::max(m_blocks.size() == 1 ? kFirstBlockUnits : kBlockUnits, units));
        } else if (std::pmr::vector<char16_t> &last = m_blocks.back(); last.size() + units > last.capacity()) {
            last.reserve(std::min(kBlockUnits, std::max(last.capacity() * 2, last.size() + units)));
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    // The block has room: nothing below allocates.
    std::pmr::vector<char16_t> &block = m_blocks.back();
    reference = std::uint32_t(m_blocks.size() - 1) << kOffsetBits | std::uint32_t(block.size());
    block.push_back(char16_t(text.size()));
    block.push_back(char16_t(text.size() >> 16));
    block.insert(block.end(), text.begin(), text.end());
    return true;
}

void HeadTexts::removeLast(std::uint32_t reference)
{
    m_blocks[reference >> kOffsetBits].resize(reference & (kBlockUnits - 1));
}

std::u16string_view HeadTexts::at(std::uint32_t reference) const
{
    const char16_t *text = m_blocks[reference >> kOffsetBits].data() + (reference & (kBlockUnits - 1));
    const std::size_t length = std::size_t(text[0]) | std::size_t(text[1]) << 16;
    return {text + kLengthUnits, length};
}

void HeadTexts::clear()
{
    BlockVector<std::pmr::vector<char16_t>, 256>(m_memory).swap(m_blocks);
}

} // namespace datasources
