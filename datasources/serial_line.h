#pragma once

#include <cstdint>
#include <memory>
#include <optional>

struct termios;

namespace datasources {

// The calls through which a serial port sets and checks its line. The system's line is the
// device's own (tcgetattr, tcsetattr, TIOCGICOUNT); tests put another in between to stand for
// a line that a pseudo-terminal cannot be (one that keeps its own settings, or counts errors).
// Any thread; an implementation keeps no state of its own per descriptor.
class SerialLine {
public:
    virtual ~SerialLine() = default;
    // tcgetattr and tcsetattr (TCSANOW): 0, or -1 with errno set.
    virtual int GetAttributes(int fd, termios &tio) const = 0;
    virtual int SetAttributes(int fd, const termios &tio) const = 0;
    // How often bytes were lost because they came faster than the receiver or the driver's
    // buffer took them, counted by the driver (wrapping at 2^32); nothing when the driver
    // counts none (a pseudo-terminal, many adapters). The bytes themselves leave no trace in
    // what is read.
    virtual std::optional<std::uint32_t> GetOverruns(int fd) const = 0;
};

// The device's own line.
std::shared_ptr<const SerialLine> SystemSerialLine();

} // namespace datasources
