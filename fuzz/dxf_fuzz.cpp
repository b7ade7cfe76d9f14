// DXF text of any content is read without crashing; a drawing it accepts is written and read
// back as a logo with every element kept.
#include "fuzz/conversion_round_trip.h"
#include "tools/qz32/dxf_drawing.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz_support::CheckConversionRoundTrip(data, size, qz32::ReadDxfDrawing, geometry::SHAPE_KIND_LOGO);
}
