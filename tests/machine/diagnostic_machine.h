/*
 * Answers a controller's reads from public fields for the diagnostic tests. I/O and encoder reads
 * succeed or fail as readsWork says, while calls that change something are appended to vectors the
 * tests inspect. Hot-input calls are also passed on to the base class, so the masks it keeps in
 * force change as on a real machine.
 */
#pragma once

#include "machine/machine_base.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace machine_testing {

// A machine for the diagnostic dialogs: answers the I/O, position and encoder reads from its
// fields (or fails them) and records the calls that change something.
class DiagnosticMachine : public machine::CMachineBase {
public:
    DiagnosticMachine() : CMachineBase(nullptr, "USB1") {}

    // Fills whichever pointers are non-null even when readsWork is false, so a failed read still
    // leaves values behind; ioReads counts every call.
    bool GetInputOutput(std::uint32_t *in, std::uint32_t *out) override
    {
        ++ioReads;
        if (in)
            *in = inputs;
        if (out)
            *out = outputs;
        return readsWork;
    }
    bool SetHotInput(std::uint32_t first, std::uint32_t second) override
    {
        hotCalls.push_back({first, second});
        // Passing the call on keeps the base class's record of the masks in force, which
        // HotInputsInForce reports and a diagnostic session puts back.
        return CMachineBase::SetHotInput(first, second);
    }
    bool SetOutputBit(std::int16_t number, bool clear) override
    {
        outputCalls.push_back({number, clear});
        return true;
    }
    bool Jog(const machine::JogRequest &request) override
    {
        jogs.push_back(request);
        return true;
    }
    // All four pointers must be non-null; the array is in X, Y, Z, W order, while the parameters
    // put W first.
    bool GetPosition(std::int32_t *w, std::int32_t *x, std::int32_t *y, std::int32_t *z) override
    {
        *w = position[3];
        *x = position[0];
        *y = position[1];
        *z = position[2];
        return true;
    }
    bool GetEncoderUpdate(std::array<std::uint8_t, machine::EncoderRecord::kSize> &out) override
    {
        ++encoderReads;
        // The record is written to out before the result is returned, so a failed read still fills
        // the buffer.
        machine::EncodeRecord(encoder, out);
        return readsWork;
    }

    struct OutputCall {
        std::int16_t number;
        bool clear;
        bool operator==(const OutputCall &) const = default;
    };

    std::uint32_t inputs = 0;
    std::uint32_t outputs = 0;
    bool readsWork = true;
    std::array<std::int32_t, 4> position{}; // X, Y, Z, W
    machine::EncoderRecord encoder;
    int ioReads = 0;
    int encoderReads = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> hotCalls;
    std::vector<OutputCall> outputCalls;
    std::vector<machine::JogRequest> jogs;
};

} // namespace machine_testing
