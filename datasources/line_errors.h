#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace datasources {

// Errors on the receiving side of a serial line, gathered until they are reported.
struct LineErrors {
    std::uint64_t damaged = 0;  // bytes that arrived with a parity or framing error
    std::uint64_t breaks = 0;   // breaks: the line held at space longer than a byte
    std::uint64_t overruns = 0; // times bytes were lost because they came too fast

    bool Any() const { return damaged != 0 || breaks != 0 || overruns != 0; }
};

// The bytes of a line read with its errors marked (PARMRK without ISTRIP): a byte 0xFF comes as
// 0xFF 0xFF, a byte received with a parity or framing error as 0xFF 0x00 and the byte, and a
// break as 0xFF 0x00 0x00. Decode gives the bytes that arrived whole, in order, and counts the
// marked ones in `errors`: a damaged byte is never passed on. A mark that one read cuts in two
// is finished by the next. One decoder per open device; not shared between threads.
class MarkedInput {
public:
    QByteArray Decode(QByteArrayView bytes, LineErrors &errors);

private:
    enum class State { Data, Marked, Damaged };
    State m_state = State::Data;
};

// What follows "Get Com Error:" for `errors`, in words, for example "2 bytes with a parity or
// framing error were dropped".
QString LineErrorText(const LineErrors &errors);

} // namespace datasources
