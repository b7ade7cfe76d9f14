/*
 * Turns an I/O bit code into its mask in the 32-bit input word, reading a negative code as the
 * inverted sense.
 */
#include "model/io_bit_code.h"

namespace model {

std::uint32_t DecodeBitCode(IoBitCode code)
{
    const bool inverted = code < 0;
    const std::uint32_t magnitude = inverted ? 0u - static_cast<std::uint32_t>(code)
                                             : static_cast<std::uint32_t>(code);
    // Bit 0x100 is the low bit of P, which is set only for input bytes.
    if ((magnitude & 0x100u) == 0)
        return inverted ? 0xFFFFFFFFu : 0u;
    // 0x304 gives P 3, a shift of 4 x 2 = 8 and the mask 0x400; -0x304 gives ~0x400.
    const std::uint32_t byte = magnitude >> 8;
    const std::uint32_t shift = (4u * (byte - 1u)) % 32u;
    const std::uint32_t mask = (magnitude & 0xFFu) << shift;
    return inverted ? ~mask : mask;
}

} // namespace model
