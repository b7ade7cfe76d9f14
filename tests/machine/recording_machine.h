#pragma once

#include "machine/machine_base.h"

#include <QByteArray>

#include <string>
#include <vector>

namespace machine_testing {

// A machine that records what reaches its LCD, as "C<command>/<delay>" and "W<bytes>".
class RecordingLcdMachine : public machine::CMachineBase {
public:
    RecordingLcdMachine() : CMachineBase(nullptr, "USB1") {}

    bool LcdCommand(std::uint16_t command, std::uint16_t delayMs) override
    {
        calls.push_back("C" + std::to_string(command) + "/" + std::to_string(delayMs));
        return true;
    }
    bool LcdWrite(const std::uint8_t *bytes, std::size_t length) override
    {
        calls.push_back("W" + std::string(reinterpret_cast<const char *>(bytes), length));
        return true;
    }

    std::vector<std::string> calls;
};

} // namespace machine_testing
