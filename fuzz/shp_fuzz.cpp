// Shape font source text of any content is read without crashing; a font it accepts is written
// and read back with every glyph intact.
#include "geometry/shape_file.h"
#include "tools/qz32/shp_font.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const qz32::Conversion font =
        qz32::ReadShpFont(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!font.error.isEmpty())
        return 0;
    const geometry::SerializedShapeFile written = geometry::SerializeShapeFile(font.design);
    if (!written.error.isEmpty())
        std::abort();
    const geometry::ShapeFileParse read = geometry::ParseShapeFile(written.bytes, geometry::SHAPE_KIND_FONT);
    if (!read.file || !read.messages.isEmpty() || read.file->entries.size() != font.design.entries.size())
        std::abort();
    for (std::size_t i = 0; i < font.design.entries.size(); ++i) {
        if (read.file->entries[i].elements.size() != font.design.entries[i].elements.size()
            || read.file->entries[i].code != font.design.entries[i].code)
            std::abort();
    }
    return 0;
}
