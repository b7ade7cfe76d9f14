#pragma once

// The four events a client hands the device host with CMD_OPEN, as eventfds, the way the
// program's machine does.

#include "machine/command_set.h"
#include "platform/device_channel.h"
#include "platform/event.h"
#include "tests/support/wait_for.h"

#include <array>
#include <cstdint>

namespace e2e {

struct MachineEvents {
    platform::Event inputUpdate{platform::Event::Reset::Manual};
    platform::Event motorPaused{platform::Event::Reset::Manual};
    platform::Event deviceRemoved{platform::Event::Reset::Manual};
    platform::Event error{platform::Event::Reset::Manual};

    platform::IoStatus open(platform::DeviceChannel &channel) const
    {
        return OpenWith(channel, {inputUpdate.fd(), motorPaused.fd(), deviceRemoved.fd(), error.fd()});
    }

    // CMD_OPEN handing over `descriptors` as the four events.
    static platform::IoStatus OpenWith(platform::DeviceChannel &channel, std::array<int, 4> descriptors)
    {
        machine::OpenRecord record;
        machine::SetMachineName(record, "USB1");
        record.inputUpdate = 1;
        record.motorPaused = 2;
        record.deviceRemoved = 3;
        record.errorEvent = 4;
        const auto input = machine::ToBytes(record);
        std::array<std::uint8_t, machine::kStatusTextSize> text{};
        return channel.deviceIoControl(machine::ControlCode(machine::CMD_OPEN), input, text,
                                       testing_support::kWaitPatience, descriptors);
    }
};

} // namespace e2e
