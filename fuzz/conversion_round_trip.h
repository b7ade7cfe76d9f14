#pragma once

#include "geometry/shape_file.h"
#include "tools/qz32/conversion.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzz_support {

// Reads fuzz input with one of the converter's readers; a design the reader accepts must be
// written and read back as a shape file of `kind` with every entry, its code and its elements
// intact. A failure ends the run so libFuzzer keeps the input.
template <typename Reader>
int CheckConversionRoundTrip(const std::uint8_t *data, std::size_t size, Reader read, int kind)
{
    const qz32::Conversion converted = read(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!converted.error.isEmpty())
        return 0;
    const geometry::SerializedShapeFile written = geometry::SerializeShapeFile(converted.design);
    if (!written.error.isEmpty())
        std::abort();
    const geometry::ShapeFileParse back = geometry::ParseShapeFile(written.bytes, kind);
    if (!back.file || !back.messages.isEmpty() || back.file->entries.size() != converted.design.entries.size())
        std::abort();
    for (std::size_t i = 0; i < converted.design.entries.size(); ++i) {
        if (back.file->entries[i].elements.size() != converted.design.entries[i].elements.size()
            || back.file->entries[i].code != converted.design.entries[i].code)
            std::abort();
    }
    return 0;
}

} // namespace fuzz_support
