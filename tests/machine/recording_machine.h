/*
 * Provides a test machine that records each LCD command and LCD write as a string in `calls`, in
 * call order, and answers every call with success, so a test can compare the whole sequence.
 */
#pragma once

#include "machine/machine_base.h"

#include <QByteArray>

#include <string>
#include <utility>
#include <vector>

namespace machine_testing {

// A machine that records what reaches its LCD, as "C<command>/<delay>" and "W<bytes>".
class RecordingLcdMachine : public machine::CMachineBase {
public:
    RecordingLcdMachine() : CMachineBase(nullptr, "USB1") {}

    bool LcdCommand(std::uint16_t command, std::uint16_t delayMs) override
    {
        std::string call = "C";
        call.append(std::to_string(command)).append("/").append(std::to_string(delayMs));
        calls.push_back(std::move(call));
        return true;
    }
    bool LcdWrite(const std::uint8_t *bytes, std::size_t length) override
    {
        std::string call = "W";
        // The written bytes follow the W as they are, zero bytes included.
        call.append(reinterpret_cast<const char *>(bytes), length);
        calls.push_back(std::move(call));
        return true;
    }

    std::vector<std::string> calls;
};

} // namespace machine_testing
