// Random bulk bytes in random piece sizes, random control requests and random test controls
// never crash the simulated controller or make it misbehave as a USB device.
#include "sim/norq3_device.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

// A cursor over the fuzz bytes, from which every action takes its operands in order. Once the
// bytes run out, reads give zeros and empty pieces, so an action cut short at the end still runs
// with those defaults.
class Input {
public:
    Input(const std::uint8_t *data, std::size_t size)
        : m_bytes(data, size)
    {
    }

    bool empty() const { return m_bytes.empty(); }

    std::uint8_t byte()
    {
        if (m_bytes.empty())
            return 0;
        const std::uint8_t b = m_bytes.front();
        m_bytes = m_bytes.subspan(1);
        return b;
    }

    std::uint16_t u16() { return std::uint16_t(byte() | (byte() << 8)); }
    std::uint32_t u32() { return std::uint32_t(u16()) | (std::uint32_t(u16()) << 16); }

    // Asks beyond the remaining bytes are cut to what is left: asking for 4000 with 10 bytes left
    // gives a 10-byte piece and empties the input.
    std::vector<std::uint8_t> take(std::size_t n)
    {
        n = std::min(n, m_bytes.size());
        std::vector<std::uint8_t> out(m_bytes.begin(), m_bytes.begin() + n);
        m_bytes = m_bytes.subspan(n);
        return out;
    }

private:
    std::span<const std::uint8_t> m_bytes;
};

// Operands pick one of these by a byte modulo 3.
constexpr sim::UsbStatus kFaults[] = {sim::UsbStatus::Stall, sim::UsbStatus::Timeout, sim::UsbStatus::NotResponding};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input input(data, size);
    // Bit 0 of the first byte selects alternate setting 1; bit 1 set skips the SET_CONFIGURATION
    // request, so the rest of the input drives a device that was never configured.
    const std::uint8_t setup = input.byte();
    sim::Norq3Settings settings;
    settings.alternateSetting1 = setup & 1;
    sim::Norq3Device device(settings);
    if (!(setup & 2)) {
        const sim::SetupPacket configure{0, sim::kRequestSetConfiguration, 1, 0, 0};
        device.controlTransfer(configure, {});
    }
    // Completions are dropped; the run only looks for crashes and misbehaviour inside the device.
    const auto ignore = [](const sim::TransferResult &) {};
    // Every transfer the device accepted. Ids are never removed, so later cancels may name
    // transfers that already finished or were cancelled.
    std::vector<sim::TransferId> ids;

    // Each round spends one byte choosing one of eight actions by its value modulo 8.
    while (!input.empty()) {
        sim::TransferId id = 0;
        switch (input.byte() % 8) {
        case 0: {
            // Piece sizes run from 0 to 4199, taken from a two-byte operand modulo 4200.
            const std::vector<std::uint8_t> piece = input.take(input.u16() % 4200);
            if (device.submitBulkOut(piece, ignore, &id) == sim::UsbStatus::Success)
                ids.push_back(id);
            break;
        }
        case 1: {
            sim::SetupPacket packet{input.byte(), input.byte(), input.u16(), input.u16(), input.u16()};
            // The length is kept under 5000, and the buffer is padded with zeros when the input
            // holds fewer bytes than the length asks for.
            packet.length %= 5000;
            std::vector<std::uint8_t> buffer = input.take(packet.length);
            buffer.resize(packet.length);
            device.controlTransfer(packet, buffer);
            break;
        }
        case 2:
            if (device.submitInterruptIn(input.byte(), ignore, &id) == sim::UsbStatus::Success)
                ids.push_back(id);
            break;
        case 3:
            if (!ids.empty())
                device.cancelTransfer(ids[input.byte() % ids.size()]);
            break;
        case 4:
            device.setInputs(input.u32());
            break;
        case 5: {
            // Values 0 to 63 close the gate, 64 to 191 allow 0 to 127 records, and 192 to 255 open
            // it; for example 100 allows 36 records.
            const std::uint8_t gate = input.byte();
            if (gate < 64)
                device.closeRecordGate();
            else if (gate < 192)
                device.allowRecords(gate - 64);
            else
                device.openRecordGate();
            break;
        }
        case 6:
            device.queueInterruptPacket(input.take(input.byte() % 40));
            break;
        case 7:
            // Faults and test controls: one byte modulo 16 picks the control.
            switch (input.byte() % 16) {
            case 0:
                device.failBulkPieces(input.byte() % 4, kFaults[input.byte() % 3]);
                break;
            case 1:
                device.neverCompleteBulkPieces(input.byte() % 3);
                break;
            case 2:
                device.failControlRequests(kFaults[input.byte() % 3],
                                           input.byte() & 1 ? sim::FaultRepeat::Once : sim::FaultRepeat::Always,
                                           input.byte());
                break;
            case 3:
                device.clearControlFaults();
                break;
            case 4:
                device.resetPort();
                break;
            case 5:
                device.raiseMotorEvent(input.byte() % 8);
                break;
            case 6:
                device.pulseTrigger(input.u32());
                break;
            case 7:
                device.unplug();
                break;
            case 8:
                device.failBulkPieceAfter(input.u16() % 4200, kFaults[input.byte() % 3]);
                break;
            case 9:
                device.failInterruptPolls(input.byte() % 4, kFaults[input.byte() % 3]);
                break;
            case 10:
                device.disablePort();
                break;
            case 11:
                device.failPortResets(input.byte() % 3, kFaults[input.byte() % 3]);
                break;
            case 12:
                device.failStandardRequests(kFaults[input.byte() % 3],
                                            input.byte() & 1 ? sim::FaultRepeat::Once : sim::FaultRepeat::Always,
                                            input.byte());
                break;
            case 13:
                device.setPauseNotification(input.byte() & 1);
                break;
            case 14:
                device.pulseTrigger(input.u32(), true);
                break;
            case 15: {
                // The low bit of the operand picks endpoint 0x02 or 0x81 as the target of the
                // CLEAR_FEATURE request.
                const sim::SetupPacket clear{sim::kRecipientEndpoint, sim::kRequestClearFeature, 0,
                                             std::uint16_t(input.byte() & 1 ? 0x02 : 0x81), 0};
                device.controlTransfer(clear, {});
                break;
            }
            }
            break;
        }
    }
    // The gate is opened and the device drained, then every accepted transfer is cancelled and it
    // is drained again, so nothing is still in flight when the device is destroyed.
    device.openRecordGate();
    device.waitIdle();
    for (const sim::TransferId id : ids)
        device.cancelTransfer(id);
    device.waitIdle();
    return 0;
}
