// The simulated controller's logs hold a bounded amount of memory however long a unit runs. The
// bytes are counted by this program's own operator new and delete (the heap blocks alive, as
// the allocator sizes them), not by the logs' view of themselves.
#include "sim_host.h"

#include "machine/command_set.h"
#include "machine/motion_record.h"
#include "sim/descriptors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

std::atomic<std::int64_t> g_heapBytes{0};

} // namespace

void *operator new(std::size_t size)
{
    void *block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    g_heapBytes += std::int64_t(malloc_usable_size(block));
    return block;
}

void operator delete(void *block) noexcept
{
    if (block == nullptr)
        return;
    g_heapBytes -= std::int64_t(malloc_usable_size(block));
    std::free(block);
}

void operator delete(void *block, std::size_t) noexcept
{
    operator delete(block);
}

namespace {

using namespace sim;
using namespace sim_test;

// One round of a long run: vendor requests with and without data, then motion records that
// draw dots (a stroke each) and a stroke of marks.
void RunRound(Norq3Device &device, int round)
{
    Bytes answer;
    for (int i = 0; i < 64; ++i) {
        VendorIn(device, machine::CMD_GET_STATE, machine::kStateWordSize, answer);
        VendorOut(device, machine::CMD_OUTPUT, Bytes(machine::OutputRecord::kSize, std::uint8_t(i)));
        VendorOut(device, machine::CMD_LCD_WRITE, Bytes(200, 'x'));
    }
    for (int piece = 0; piece < 5; ++piece) {
        Bytes bytes;
        for (int i = 0; i < 200; ++i) {
            const int x = round * 1000 + piece * 200 + i;
            const Bytes record = i < 100 ? Record(machine::MOTION_DOT, x, i) : Record(machine::MOTION_MARK, x, -i);
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
        TransferId id = 0;
        ASSERT_EQ(device.submitBulkOut(bytes, TransferCallback(), &id), UsbStatus::Success);
    }
    device.waitIdle();
}

TEST(Norq3LogMemory, LogsHoldABoundedAmountHoweverLongTheRun)
{
    constexpr std::size_t kBudget = 64 * 1024;
    // Records, plot, vendor requests and LCD bytes, each within its budget; what containers
    // keep beyond their entries stays within as much again.
    constexpr std::int64_t kBound = 2 * 4 * std::int64_t(kBudget) + 64 * 1024;
    constexpr int kRounds = 150;

    const std::int64_t before = g_heapBytes;
    std::int64_t peak = 0;
    std::size_t requests = 0;
    std::size_t points = 0;
    {
        Norq3Settings settings;
        settings.logBytes = kBudget;
        Norq3Device device(settings);
        ASSERT_EQ(SetConfiguration(device, kConfigurationValue).status, UsbStatus::Success);
        for (int round = 0; round < kRounds; ++round) {
            RunRound(device, round);
            peak = std::max(peak, g_heapBytes - before);
        }
        const Norq3Controller copy = device.controller();
        requests = copy.requestLog().size();
        for (const Stroke &stroke : copy.plot().strokes)
            points += stroke.size();
        EXPECT_LE(device.recordLog().size(), kBudget / sizeof(machine::MotionRecord));
        EXPECT_EQ(device.recordsReceived(), std::size_t(kRounds) * 1000);
    }
    // The run went many times past every budget, and the logs kept only their newest entries.
    EXPECT_LT(requests, std::size_t(kRounds) * 192 / 20);
    EXPECT_LT(points, std::size_t(kRounds) * 1000 / 20);
    EXPECT_LE(peak, kBound) << "the logs held " << peak << " bytes";
}

} // namespace
