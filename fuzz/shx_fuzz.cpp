// Compiled shape fonts of any content is read without crashing; a font it accepts is written
// and read back with every glyph intact.
#include "fuzz/conversion_round_trip.h"
#include "tools/qz32/shx_font.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz_support::CheckConversionRoundTrip(data, size, qz32::ReadShxFont, geometry::SHAPE_KIND_FONT);
}
