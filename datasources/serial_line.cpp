/*
 * Supplies the device-backed serial line: one shared object whose calls go straight to tcgetattr,
 * tcsetattr (taking effect at once) and the driver's interrupt counters.
 */
#include "datasources/serial_line.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace datasources {

namespace {

class DeviceLine final : public SerialLine {
public:
    int GetAttributes(int fd, termios &tio) const override { return ::tcgetattr(fd, &tio); }
    int SetAttributes(int fd, const termios &tio) const override { return ::tcsetattr(fd, TCSANOW, &tio); }
    std::optional<std::uint32_t> GetOverruns(int fd) const override
    {
        serial_icounter_struct counts{};
        if (::ioctl(fd, TIOCGICOUNT, &counts) != 0)
            return std::nullopt;
        // Both counters are added as unsigned 32-bit values, so the sum wraps; overrun 3 plus
        // buf_overrun 2 gives 5.
        return std::uint32_t(counts.overrun) + std::uint32_t(counts.buf_overrun);
    }
};

} // namespace

std::shared_ptr<const SerialLine> SystemSerialLine()
{
    // Built once, thread-safely, on the first call; every caller shares this one instance.
    static const std::shared_ptr<const SerialLine> line = std::make_shared<DeviceLine>();
    return line;
}

} // namespace datasources
