#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

struct termios;

namespace datasources {

// The baud rates of the serial port by index, in the order the settings number them.
inline constexpr std::array<int, 6> kAuxBaudRates{1200, 2400, 4800, 9600, 19200, 38400};

// The settings of a machine's auxiliary serial port, kept in the machine profile.
struct AuxPortSettings {
    std::int16_t port = 0;   // port number; 0 = no port
    std::int16_t baud = 0;   // index into kAuxBaudRates
    std::int16_t parity = 0; // 0 none, 1 odd, 2 even; anything else counts as none
    std::int16_t length = 8; // data bits, 7 or 8
    std::int16_t reserved = 0;
    std::int16_t dtr = 0;  // 1 = DTR line on
    std::int16_t rts = 0;  // 1 = RTS line on
    std::int16_t echo = 0; // 1 = every byte read is written back
};

// The baud index of a value read from the profile: one of the six rates stands for its own
// index, anything else is taken as the index itself.
int AuxBaudIndex(int profileValue);

// "COM<port>": the name the operator knows the port by.
QString AuxPortName(int port);

// The device that stands for port `port` (1 and up): COM1 is /dev/ttyS0.
QString AuxPortDevice(int port);

// The line settings as text, "COM3:9600,E,7,1"; nothing when the baud index or the data length
// is out of range.
std::optional<QString> AuxPortModeText(const AuxPortSettings &settings);

// Puts `tio` into raw mode with the settings' speed, parity, data bits and one stop bit, without
// hardware or software flow control. Input is checked, and every byte received with a parity or
// framing error and every break arrives marked (INPCK, PARMRK; see MarkedInput), never as a
// plain NUL. False when the baud index or the data length is out of range (`tio` is then
// unchanged).
bool MakeAuxPortTermios(termios &tio, const AuxPortSettings &settings);

// True when `taken`, read back from a device after `wanted` was set, has the line settings of
// `wanted`: its speeds, data bits, parity, stop bits, error marking, raw mode and flow control.
bool AuxPortTermiosTaken(const termios &wanted, const termios &taken);

} // namespace datasources
