// A buffer file of any content opens or is refused without crashing; an opened one can be used.
//
// Input: byte 0 chooses the shape of the file: bit 0 keeps the magic and bit 1 the version valid;
// bits 2-3 give its size: 0 the size its column count needs, 1 short of it by byte 1 + 1,
// 2 one byte long, 3 the rest of the input is the whole file. Otherwise byte 1 is the length and
// byte 2 the offset / 4 of a patch of the header (a valid one-column header to start with),
// followed by the patch, then groups of five bytes that each fill one ring position of column 0:
// position (2 bytes), flag (present, consumed, empty, the byte itself, or marked as being added
// at the bottom or at the top, as a writer killed in the middle of an add leaves it), text
// length, character.
#include "fuzz/fuzz_support.h"
#include "datasources/buffer_file.h"
#include "datasources/buffer_file_layout.h"
#include "platform/user_dialogs.h"

#include <QFile>
#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>
#include <vector>

namespace {

using namespace datasources;

bool WriteFile(const QString &path, const std::uint8_t *data, std::size_t size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    if (size == 0 || data[0] >> 2 == 3) {
        ok = size < 2 || ::write(fd, data + 1, size - 1) == ssize_t(size - 1);
        ::close(fd);
        return ok;
    }
    std::uint8_t header[BufferFileHeader::kSize] = {};
    qToLittleEndian<quint32>(BUFFER_FILE_MAGIC, header + BufferFileHeader::kMagic);
    qToLittleEndian<quint16>(kBufferFileVersion, header + BufferFileHeader::kVersion);
    qToLittleEndian<qint32>(1, header + BufferFileHeader::kColumns);
    qToLittleEndian<qint32>(1000, header + BufferFileHeader::kMaximum);
    qToLittleEndian<quint16>(u'A', header + BufferFileHeader::kNames);
    std::size_t at = 1;
    if (size >= 3) {
        const std::size_t length = std::min<std::size_t>(data[1], size - 3);
        const std::size_t offset = (std::size_t(data[2]) * 4) % BufferFileHeader::kSize;
        const std::size_t fits = std::min<std::size_t>(length, BufferFileHeader::kSize - offset);
        std::memcpy(header + offset, data + 3, fits);
        at = 3 + length;
    }
    if (data[0] & 1)
        qToLittleEndian<quint32>(BUFFER_FILE_MAGIC, header + BufferFileHeader::kMagic);
    if (data[0] & 2)
        qToLittleEndian<quint16>(kBufferFileVersion, header + BufferFileHeader::kVersion);
    const qint32 headerColumns = qFromLittleEndian<qint32>(header + BufferFileHeader::kColumns);
    const int columns = headerColumns >= 1 && headerColumns <= kMaxBufferColumns ? headerColumns : 1;
    qint64 fileSize = BufferFileSize(columns);
    if ((data[0] >> 2 & 3) == 1)
        fileSize -= 1 + (size > 1 ? data[1] : 0);
    else if ((data[0] >> 2 & 3) == 2)
        fileSize += 1;
    ok = ::ftruncate(fd, fileSize) == 0 && ::pwrite(fd, header, sizeof header, 0) == ssize_t(sizeof header);
    for (; ok && at + 5 <= size; at += 5) {
        const int position = qFromLittleEndian<quint16>(data + at) % kRingPositions;
        const std::uint8_t flags[] = {SLOT_PRESENT, SLOT_CONSUMED, SLOT_EMPTY, data[at + 2], SLOT_ADDING_BOTTOM,
                                      SLOT_ADDING_TOP};
        std::vector<std::uint8_t> slot(kSlotSize, 0);
        slot[0] = flags[data[at + 2] % std::size(flags)];
        for (int i = 0; i < std::min<int>(data[at + 3], kSlotTextUnits); ++i)
            slot[1 + 2 * i] = data[at + 4];
        const qint64 offset = SlotOffset(qint64(position) * columns);
        if (offset + kSlotSize <= fileSize)
            ok = ::pwrite(fd, slot.data(), slot.size(), offset) == ssize_t(slot.size());
    }
    ::close(fd);
    return ok;
}

void Use(CBufferFile &buffer)
{
    if (buffer.GetRowCount() < 0 || buffer.GetRowCount() > kRingPositions)
        __builtin_trap();
    GridRow fields;
    buffer.PeekRow(fields, true);
    buffer.PeekRow(fields, false);
    for (int column = -1; column <= buffer.GetColumnCount(); ++column) {
        buffer.GetCell(column, 0);
        buffer.GetCell(column, buffer.GetRowCount() - 1);
    }
    for (int column = 0; column < kMaxBufferColumns; ++column)
        buffer.GetColumnName(column);
    buffer.PopRow(fields, true);
    buffer.PopRow(fields, false);
    const QString vin[] = {QStringLiteral("1M8GDM9AXKP042788")};
    const QString plain[] = {QStringLiteral("ABC1234")};
    unsigned error = 0;
    buffer.AddRow(vin, false, &error);
    buffer.AddRow(plain, true, &error);
    buffer.Move(-3, true);
    buffer.Move(2, false);
    fields[0] = QStringLiteral("00000000000000000");
    buffer.AddManualRow(fields);
    if (buffer.GetRowCount() < 0 || buffer.GetRowCount() > kRingPositions)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz_support::InstallSilentDialogs();
    static const QString path = fuzz_support::ScratchFolder().filePath("fuzz.bfr");
    if (!WriteFile(path, data, size))
        return 0;
    CBufferFile buffer;
    if (buffer.Open(path, nullptr))
        Use(buffer);
    return 0;
}
