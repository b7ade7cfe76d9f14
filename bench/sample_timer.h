#pragma once

// Times single calls inside a benchmark loop and gives their median, for goals stated as the
// median of one call: a sample of steady_clock before and after each call, kept in memory.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace bench_support {

class SampleTimer {
public:
    explicit SampleTimer(std::size_t expected = 0) { m_samples.reserve(expected); }

    // Runs `call` once and keeps its time.
    template <typename Call>
    void time(Call &&call)
    {
        const auto start = std::chrono::steady_clock::now();
        call();
        m_samples.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
    }

    // The median of the kept times in nanoseconds, 0 without any.
    double medianNs()
    {
        if (m_samples.empty())
            return 0;
        const auto middle = m_samples.begin() + std::ptrdiff_t(m_samples.size() / 2);
        std::nth_element(m_samples.begin(), middle, m_samples.end());
        return *middle;
    }

private:
    std::vector<double> m_samples;
};

} // namespace bench_support
