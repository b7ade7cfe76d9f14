#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory_resource>
#include <new>
#include <random>

namespace testing_support {

// A memory resource that refuses what goes beyond `budget` bytes given out at a time, and
// besides that one allocation in `oneFailureIn` at random (none with 0). It counts the bytes it
// has given out and not had back, the allocations it made and the largest of them.
class FailingMemory : public std::pmr::memory_resource {
public:
    explicit FailingMemory(std::uint32_t seed = 0, int oneFailureIn = 0)
        : m_random(seed), m_oneFailureIn(oneFailureIn)
    {
    }

    std::size_t budget = std::numeric_limits<std::size_t>::max();
    std::size_t inUse = 0;
    std::size_t allocations = 0;
    std::size_t largest = 0;

private:
    void *do_allocate(std::size_t bytes, std::size_t alignment) override
    {
        const bool atRandom =
            m_oneFailureIn > 0 && std::uniform_int_distribution<int>(1, m_oneFailureIn)(m_random) == 1;
        if (atRandom || bytes > budget - std::min(budget, inUse))
            throw std::bad_alloc();
        inUse += bytes;
        ++allocations;
        largest = std::max(largest, bytes);
        return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    }
    void do_deallocate(void *p, std::size_t bytes, std::size_t alignment) override
    {
        inUse -= bytes;
        std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
    }
    bool do_is_equal(const std::pmr::memory_resource &other) const noexcept override { return this == &other; }

    std::mt19937 m_random;
    int m_oneFailureIn;
};

} // namespace testing_support
