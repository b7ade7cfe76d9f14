#pragma once

// A minimal host for the simulated controller in tests: sends control requests, submits
// transfers and collects their completions.

#include "sim/norq3_device.h"

#include <cstdint>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace sim_test {

using Bytes = std::vector<std::uint8_t>;

// Collects completions and the threads they ran on.
class Completions {
public:
    sim::TransferCallback callback();
    std::vector<sim::TransferResult> results() const;
    std::vector<std::thread::id> threads() const;

private:
    mutable std::mutex m_mutex;
    std::vector<sim::TransferResult> m_results;
    std::vector<std::thread::id> m_threads;
};

// A vendor request with an OUT data stage (or none when `out` is empty).
sim::TransferResult VendorOut(sim::Norq3Device &device, std::uint8_t request, const Bytes &out = {});
// A vendor request with an IN data stage of `length` bytes; the answer goes to `answer`.
sim::TransferResult VendorIn(sim::Norq3Device &device, std::uint8_t request, std::uint16_t length, Bytes &answer);
// Standard requests.
sim::TransferResult SetConfiguration(sim::Norq3Device &device, std::uint8_t value);
sim::TransferResult SetInterface(sim::Norq3Device &device, std::uint8_t alternateSetting);
Bytes GetDescriptor(sim::Norq3Device &device, std::uint8_t type, std::uint16_t length);

// One motion record as bytes, written field by field from its layout.
Bytes Record(std::uint16_t code, std::int32_t x, std::int32_t y, std::int32_t z = 0, std::int32_t w = 0);

// Submits `bytes` as one bulk piece and expects the submission to be taken.
sim::TransferId SubmitPiece(sim::Norq3Device &device, const Bytes &bytes, Completions &completions);

} // namespace sim_test

namespace sim {
// Lets test failures name statuses.
inline void PrintTo(UsbStatus status, std::ostream *os)
{
    *os << UsbStatusName(status);
}
} // namespace sim
