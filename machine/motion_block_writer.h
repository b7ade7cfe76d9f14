#pragma once

#include <cstdint>
#include <span>

namespace machine {

// How a shape's strokes went to the controller: the answer of the stroke encoder and of every
// machine's SendStrokes.
enum SendResult : int {
    SEND_DONE = 0,         // every record went to the controller
    SEND_INTERRUPTED = -1, // an abort, the device's removal or no device stopped the sending;
                           // the transform is left as it was given
    SEND_INCOMPLETE = 1,   // a write failed and the operator was told: records were lost, the
                           // transform is advanced as if they had gone out
};

// Where the stroke encoder sends its blocks of motion records: the machine's overlapped write
// to its device, or a test's recorder. Called on the sending thread only.
class MotionBlockWriter {
public:
    enum class Result {
        Written,     // the device took the block; sending goes on
        Lost,        // the write failed and the operator, told, chose to go on with the next block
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
