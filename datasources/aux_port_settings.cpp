/*
 * Turns the stored port settings into the operator's port name, a device path, a mode text and a
 * raw termios setup, and checks that a device kept the termios it was given. The mode text and the
 * termios both go through validLineSettings first, so an out-of-range baud index or data length
 * yields no text and leaves `tio` untouched.
 */
#include "datasources/aux_port_settings.h"

#include "platform/format.h"

#include <termios.h>

#include <algorithm>

namespace datasources {

namespace {

// Parallel to kAuxBaudRates: index 3 is 9600 there and B9600 here.
constexpr std::array<speed_t, kAuxBaudRates.size()> kSpeeds{B1200, B2400, B4800, B9600, B19200, B38400};

bool validLineSettings(const AuxPortSettings &settings)
{
    // Parity is not checked: any value other than 1 or 2 counts as none.
    return settings.baud >= 0 && settings.baud < int(kAuxBaudRates.size()) &&
           (settings.length == 7 || settings.length == 8);
}

QChar parityLetter(int parity)
{
    return parity == 1 ? u'O' : parity == 2 ? u'E' : u'N';
}

} // namespace

int AuxBaudIndex(int profileValue)
{
    const auto *rate = std::find(kAuxBaudRates.begin(), kAuxBaudRates.end(), profileValue);
    // 9600 gives 3; a profile value of 3 is no rate and stays 3.
    return rate != kAuxBaudRates.end() ? int(rate - kAuxBaudRates.begin()) : profileValue;
}

QString AuxPortName(int port)
{
    return platform::Format(u"COM%d", port);
}

QString AuxPortDevice(int port)
{
    return platform::Format(u"/dev/ttyS%d", port - 1);
}

std::optional<QString> AuxPortModeText(const AuxPortSettings &settings)
{
    if (!validLineSettings(settings))
        return std::nullopt;
    return platform::Format(u"%s:%d,%c,%d,1", AuxPortName(settings.port), kAuxBaudRates[settings.baud],
                            parityLetter(settings.parity), int(settings.length));
}

bool MakeAuxPortTermios(termios &tio, const AuxPortSettings &settings)
{
    if (!validLineSettings(settings))
        return false;
    // Raw mode comes first so the flags below adjust its result instead of being undone by it.
    cfmakeraw(&tio);
    cfsetispeed(&tio, kSpeeds[settings.baud]);
    cfsetospeed(&tio, kSpeeds[settings.baud]);
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    tio.c_cflag |= CREAD | CLOCAL | (settings.length == 7 ? CS7 : CS8);
    // IGNPAR, IGNBRK and BRKINT off so errors arrive marked instead of dropped or signalled;
    // ISTRIP off keeps marks and data bytes whole.
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | IGNPAR | IGNBRK | BRKINT | ISTRIP);
    // Framing errors and breaks happen without parity too.
    tio.c_iflag |= INPCK | PARMRK;
    // parityLetter maps out-of-range parity to N, so PARENB stays clear then.
    if (parityLetter(settings.parity) != u'N')
        tio.c_cflag |= PARENB | (settings.parity == 1 ? PARODD : 0);
    // Reads return whatever has arrived; the reader waits with poll().
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return true;
}

bool AuxPortTermiosTaken(const termios &wanted, const termios &taken)
{
    // Only these bits count; any other bit may differ between `wanted` and `taken`.
    constexpr tcflag_t kControl = CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS | CREAD;
    constexpr tcflag_t kInput = INPCK | PARMRK | IGNPAR | IGNBRK | BRKINT | ISTRIP | IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR;
    constexpr tcflag_t kLocal = ICANON | ECHO | ISIG | IEXTEN;
    return cfgetispeed(&wanted) == cfgetispeed(&taken) && cfgetospeed(&wanted) == cfgetospeed(&taken)
           && (wanted.c_cflag & kControl) == (taken.c_cflag & kControl)
           && (wanted.c_iflag & kInput) == (taken.c_iflag & kInput)
           && (wanted.c_lflag & kLocal) == (taken.c_lflag & kLocal)
           && (wanted.c_oflag & OPOST) == (taken.c_oflag & OPOST);
}

} // namespace datasources
