#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <new>
#include <random>

namespace testing_support {

// A memory resource whose allocations fail now and then, at random (one in `oneFailureIn`, none
// with 0), and that counts the bytes it has given out and not had back.
class FlakyMemory : public std::pmr::memory_resource {
public:
    FlakyMemory(std::uint32_t seed, int oneFailureIn) : m_random(seed), m_oneFailureIn(oneFailureIn) {}

    std::size_t inUse = 0;

private:
    void *do_allocate(std::size_t bytes, std::size_t alignment) override
    {
        if (m_oneFailureIn > 0 && std::uniform_int_distribution<int>(1, m_oneFailureIn)(m_random) == 1) {
            throw std::bad_alloc();
        }
        inUse += bytes;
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
