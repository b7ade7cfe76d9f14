#pragma once

#include <cstdint>
#include <span>

namespace machine {

// Where the stroke encoder sends its blocks of motion records: the machine's overlapped write
// to its device, or a test's recorder. Called on the sending thread only.
class MotionBlockWriter {
public:
    enum class Result {
        Written,     // the device took the block; sending goes on
        Failed,      // the write failed and the operator has been told; sending stops
        Interrupted, // an abort or the removal of the device ended the wait; sending stops
    };

    virtual ~MotionBlockWriter() = default;
    // True while a device is open and has not been removed; asked before every block.
    virtual bool DeviceReady() = 0;
    // Writes one block (whole 18-byte records) and waits until it is written or interrupted.
    virtual Result WriteBlock(std::span<const std::uint8_t> bytes) = 0;
};

} // namespace machine
