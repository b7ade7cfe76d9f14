/*
 * Builds shape-file byte blocks by writing little-endian fields at fixed offsets into zero-filled
 * arrays: a 50-byte header, a 28-byte record and 6-byte elements. A test joins a header, then a
 * record followed by its element bytes for each entry, and can cut or alter any field to make a
 * damaged file. The writers index data() directly, so each offset plus the field width must stay
 * inside the array.
 */
#pragma once

// Builds shape-file bytes by hand, field by field, so tests can also build damaged files.
#include <QByteArray>
#include <QtEndian>

#include <cstdint>

namespace shape_bytes {

inline void put16(QByteArray &bytes, qsizetype offset, std::uint16_t value)
{
    qToLittleEndian<std::uint16_t>(value, bytes.data() + offset);
}

inline void put32(QByteArray &bytes, qsizetype offset, std::uint32_t value)
{
    qToLittleEndian<std::uint32_t>(value, bytes.data() + offset);
}

inline QByteArray header(std::int16_t entryCount, std::uint32_t totalDataSize,
                         std::uint16_t magic = 1234, std::uint16_t version = 1)
{
    QByteArray bytes(50, '\0');
    put16(bytes, 0, magic);
    put16(bytes, 2, version);
    put16(bytes, 4, 210);
    // A negative count keeps its two's-complement bits, so -3 is stored as 65533, which lets tests
    // build files with negative entry counts.
    put16(bytes, 10, std::uint16_t(entryCount));
    put32(bytes, 12, totalDataSize);
    return bytes;
}

struct Box {
    std::int16_t minX, minY, maxX, maxY;
};

inline QByteArray record(std::uint32_t dataSize, Box box = {0, 0, 0, 0}, std::uint16_t code = 'A',
                         std::uint16_t magic = 1234)
{
    QByteArray bytes(28, '\0');
    put16(bytes, 4, magic);
    put16(bytes, 8, code);
    put16(bytes, 10, 100);
    // The record holds the box maximum before the minimum, the reverse of the order of Box's
    // fields.
    put16(bytes, 14, std::uint16_t(box.maxX));
    put16(bytes, 16, std::uint16_t(box.maxY));
    put16(bytes, 18, std::uint16_t(box.minX));
    put16(bytes, 20, std::uint16_t(box.minY));
    put32(bytes, 24, dataSize);
    return bytes;
}

inline QByteArray element(char op, std::int16_t x, std::int16_t y, std::uint8_t flags = 0)
{
    QByteArray bytes(6, '\0');
    bytes[0] = op;
    bytes[1] = char(flags);
    put16(bytes, 2, std::uint16_t(x));
    put16(bytes, 4, std::uint16_t(y));
    return bytes;
}

inline QByteArray endElement()
{
    return QByteArray(6, '\0');
}

} // namespace shape_bytes
