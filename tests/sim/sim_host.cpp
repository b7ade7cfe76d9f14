/*
 * Test-side helpers drive a simulated Norq3Device. They build USB setup packets for vendor and
 * standard control requests, encode motion records as raw bytes, and submit bulk pieces. Each bulk
 * piece reports to a Completions object. That object keeps results and thread ids under one mutex,
 * because callbacks may run on device threads while the test reads.
 */
#include "sim_host.h"

#include <gtest/gtest.h>

namespace sim_test {

sim::TransferCallback Completions::callback()
{
    // The callback captures this, so the Completions object must outlive every transfer submitted
    // with it. The thread id is kept so tests can check where completions ran.
    return [this](const sim::TransferResult &result) {
        std::lock_guard lock(m_mutex);
        m_results.push_back(result);
        m_threads.push_back(std::this_thread::get_id());
    };
}

std::vector<sim::TransferResult> Completions::results() const
{
    std::lock_guard lock(m_mutex);
    // A copy is returned under the lock, so callers never see the vectors change while callbacks
    // are still arriving.
    return m_results;
}

std::vector<std::thread::id> Completions::threads() const
{
    std::lock_guard lock(m_mutex);
    return m_threads;
}

sim::TransferResult VendorOut(sim::Norq3Device &device, std::uint8_t request, const Bytes &out)
{
    // The payload is copied because controlTransfer takes a mutable buffer, while the caller's
    // bytes are const.
    Bytes data = out;
    const sim::SetupPacket setup{sim::kTypeVendor | sim::kRecipientDevice, request, 0, 0, std::uint16_t(out.size())};
    return device.controlTransfer(setup, data);
}

sim::TransferResult VendorIn(sim::Norq3Device &device, std::uint8_t request, std::uint16_t length, Bytes &answer)
{
    // The buffer is filled with 0xEE before the IN stage. It is then trimmed to actualLength, so
    // bytes the device did not write are dropped.
    answer.assign(length, 0xEE);
    const sim::SetupPacket setup{sim::kDirectionIn | sim::kTypeVendor | sim::kRecipientDevice, request, 0, 0, length};
    const sim::TransferResult result = device.controlTransfer(setup, answer);
    answer.resize(result.actualLength);
    return result;
}

sim::TransferResult SetConfiguration(sim::Norq3Device &device, std::uint8_t value)
{
    // The configuration value travels in wValue. There is no data stage.
    const sim::SetupPacket setup{sim::kTypeStandard | sim::kRecipientDevice, sim::kRequestSetConfiguration, value, 0, 0};
    return device.controlTransfer(setup, {});
}

sim::TransferResult SetInterface(sim::Norq3Device &device, std::uint8_t alternateSetting)
{
    const sim::SetupPacket setup{sim::kTypeStandard | sim::kRecipientInterface, sim::kRequestSetInterface,
                                 alternateSetting, 0, 0};
    return device.controlTransfer(setup, {});
}

Bytes GetDescriptor(sim::Norq3Device &device, std::uint8_t type, std::uint16_t length)
{
    Bytes data(length);
    // The descriptor type goes in the high byte of wValue and index 0 in the low byte. Type 2, for
    // example, gives 0x0200.
    const sim::SetupPacket setup{sim::kDirectionIn | sim::kTypeStandard | sim::kRecipientDevice,
                                 sim::kRequestGetDescriptor, std::uint16_t(type << 8), 0, length};
    const sim::TransferResult result = device.controlTransfer(setup, data);
    EXPECT_EQ(result.status, sim::UsbStatus::Success);
    data.resize(result.actualLength);
    return data;
}

Bytes Record(std::uint16_t code, std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t w)
{
    Bytes bytes;
    const auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(std::uint8_t(value >> (8 * i)));
    };
    put(code, 2);
    put(std::uint32_t(x), 4);
    put(std::uint32_t(y), 4);
    put(std::uint32_t(z), 4);
    put(std::uint32_t(w), 4);
    return bytes;
}

sim::TransferId SubmitPiece(sim::Norq3Device &device, const Bytes &bytes, Completions &completions)
{
    // If the submission is refused and id is never set, the function returns 0.
    sim::TransferId id = 0;
    EXPECT_EQ(device.submitBulkOut(bytes, completions.callback(), &id), sim::UsbStatus::Success);
    return id;
}

} // namespace sim_test
