// Shape files of any content load without crashing or reading past their bytes, as fonts
// and as logos, and every loaded list stays inside its entry's data.
#include "geometry/shape_file.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (int kind : {geometry::SHAPE_KIND_FONT, geometry::SHAPE_KIND_LOGO}) {
        const geometry::ShapeFileParse parse = geometry::ParseShapeFile(bytes, kind);
        if (!parse.file)
            continue;
        (void)geometry::ShapeChecksum(*parse.file);
        for (const geometry::ShapeEntry &entry : parse.file->entries) {
            if (entry.data.size() != qsizetype(entry.dataSize)
                || qsizetype(entry.elements.size()) > entry.data.size() / geometry::STROKE_ELEMENT_SIZE)
                std::abort();
            if (kind == geometry::SHAPE_KIND_LOGO) {
                for (const geometry::StrokeElement &e : entry.elements) {
                    if (e.op != 'J' && e.op != 'N' && e.op != 'C')
                        std::abort();
                }
            }
        }
    }
    return 0;
}
