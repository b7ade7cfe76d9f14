// DXF text of any content is read without crashing; a drawing it accepts is written and read
// back as a logo with every element kept.
#include "geometry/shape_file.h"
#include "tools/qz32/dxf_drawing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const qz32::Conversion drawing =
        qz32::ReadDxfDrawing(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!drawing.error.isEmpty())
        return 0;
    const geometry::SerializedShapeFile written = geometry::SerializeShapeFile(drawing.design);
    if (!written.error.isEmpty())
        std::abort();
    const geometry::ShapeFileParse read = geometry::ParseShapeFile(written.bytes, geometry::SHAPE_KIND_LOGO);
    if (!read.file || !read.messages.isEmpty() || read.file->entries.size() != 1
        || read.file->entries[0].elements.size() != drawing.design.entries.at(0).elements.size())
        std::abort();
    return 0;
}
