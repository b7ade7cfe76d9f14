/*
 * Turns DDE messages into length-prefixed frames and cuts an incoming byte stream back into
 * messages. EncodeDdeFrame builds the body field by field and prefixes its length;
 * DdeFrameReader::Feed appends raw bytes, and Next decodes one complete frame at a time through
 * BodyReader, which checks each field against the bytes left. A reader that has failed keeps its
 * error and drops its buffer, so later Feed and Next calls do nothing. DdeTextData and DdeDataText
 * convert between QString and the zero-ended UTF-16LE text format.
 */
#include "platform/dde_frame.h"

#include <QtEndian>

namespace platform {

namespace {

// Writes little-endian whatever the host order, matching the reads in BodyReader.
void appendU16(QByteArray &out, std::uint16_t value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void appendU32(QByteArray &out, std::uint32_t value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// Accepts exactly the contiguous range Connect to Reply, 1 to 7; 0 or 8 is refused.
bool validOp(std::uint8_t op)
{
    return op >= std::uint8_t(DdeOp::Connect) && op <= std::uint8_t(DdeOp::Reply);
}

// Reads the fields of one body, each checked against the bytes left.
class BodyReader {
public:
    BodyReader(const char *data, qsizetype size) : m_data(data), m_left(size) {}

    // Each field reader returns false when the field would run past the body; the comma expression
    // assigns only after take succeeded, then yields true.
    bool u8(std::uint8_t &value) { return take(1) && (value = std::uint8_t(m_at[0]), true); }
    bool u16(std::uint16_t &value) { return take(2) && (value = qFromLittleEndian<std::uint16_t>(m_at), true); }
    bool u32(std::uint32_t &value) { return take(4) && (value = qFromLittleEndian<std::uint32_t>(m_at), true); }
    bool name(QString &value)
    {
        std::uint16_t length = 0;
        // The length counts bytes, not characters, so a name that fits the wire is still checked
        // against kMaxDdeName below.
        if (!u16(length) || !take(length))
            return false;
        const QByteArray bytes(m_at, length);
        value = QString::fromUtf8(bytes);
        // Only valid UTF-8 of a name's length: what comes back must be what was sent.
        return value.size() <= kMaxDdeName && value.toUtf8() == bytes;
    }
    bool data(QByteArray &value)
    {
        std::uint32_t length = 0;
        // A length over kMaxDdeData is refused before take, so an oversized field fails without
        // copying.
        if (!u32(length) || length > kMaxDdeData || !take(length))
            return false;
        value = QByteArray(m_at, length);
        return true;
    }
    bool AtEnd() const { return m_left == 0; }

private:
    // On success m_at marks the start of the taken bytes and the cursor moves past them; on
    // failure nothing moves.
    bool take(qsizetype size)
    {
        if (size > m_left)
            return false;
        m_at = m_data;
        m_data += size;
        m_left -= size;
        return true;
    }

    const char *m_data;
    const char *m_at = nullptr;
    qsizetype m_left;
};

} // namespace

QByteArray DdeTextData(const QString &text)
{
    QByteArray data;
    // Two bytes per UTF-16 unit plus the ending zero unit: "hi" gives 6 bytes.
    data.reserve((text.size() + 1) * 2);
    for (const QChar c : text)
        appendU16(data, c.unicode());
    appendU16(data, 0);
    return data;
}

QString DdeDataText(const QByteArray &data)
{
    QString text;
    // at + 1 < size stops before an odd last byte, so 5 bytes yield at most two units.
    for (qsizetype at = 0; at + 1 < data.size(); at += 2) {
        const char16_t unit = qFromLittleEndian<char16_t>(data.constData() + at);
        if (unit == 0)
            break;
        text += QChar(unit);
    }
    return text;
}

std::optional<QByteArray> EncodeDdeFrame(const DdeMessage &message)
{
    // Limits count UTF-16 units, as the decoder's check does; 255 units take at most 765 bytes of
    // UTF-8, so each name length fits the 16-bit field.
    const QByteArray name1 = message.name1.toUtf8(), name2 = message.name2.toUtf8();
    if (message.name1.size() > kMaxDdeName || message.name2.size() > kMaxDdeName
        || message.data.size() > qsizetype(kMaxDdeData))
        return std::nullopt;
    QByteArray body;
    body.append(char(message.op));
    body.append(char(message.ack ? 1 : 0));
    appendU16(body, message.format);
    appendU16(body, std::uint16_t(name1.size()));
    body.append(name1);
    appendU16(body, std::uint16_t(name2.size()));
    body.append(name2);
    appendU32(body, std::uint32_t(message.data.size()));
    body.append(message.data);
    QByteArray frame;
    // The prefix counts the body only, not its own 4 bytes.
    appendU32(frame, std::uint32_t(body.size()));
    return frame + body;
}

void DdeFrameReader::Feed(const char *bytes, qsizetype size)
{
    // After an error the reader stays empty; zero or negative sizes are ignored.
    if (!m_error.isEmpty() || size <= 0)
        return;
    // Consumed frames are dropped here rather than in Next; e.g. after a 20-byte body m_offset is
    // 24, and those 24 bytes go before the new ones are appended.
    if (m_offset > 0) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    // After that compaction the first four bytes are the header of the next undecoded frame, which
    // is what the check below reads.
    m_buffer.append(bytes, size);
    // A header is checked as soon as it is there, so a frame too long is refused before any
    // of its body is kept.
    if (m_buffer.size() >= 4 && qFromLittleEndian<std::uint32_t>(m_buffer.constData()) > kMaxDdeFrameBody)
        tooLong(qFromLittleEndian<std::uint32_t>(m_buffer.constData()));
}

void DdeFrameReader::tooLong(std::uint32_t length)
{
    fail(QStringLiteral("a frame of %1 bytes is longer than the limit of %2 bytes").arg(length).arg(kMaxDdeFrameBody));
}

// Clears the buffer and offset so a failed reader holds no bytes; a non-empty m_error is what
// marks the failure for Feed and Next.
bool DdeFrameReader::fail(const QString &reason)
{
    m_error = reason;
    m_buffer = QByteArray();
    m_offset = 0;
    return false;
}

DdeFrameReader::Status DdeFrameReader::Next(DdeMessage &message)
{
    if (!m_error.isEmpty())
        return Status::Error;
    const qsizetype available = m_buffer.size() - m_offset;
    if (available < 4)
        return Status::NeedMore;
    const char *frame = m_buffer.constData() + m_offset;
    const std::uint32_t length = qFromLittleEndian<std::uint32_t>(frame);
    // Checked here as well because Feed sees only the header at the buffer's start; headers of
    // later frames in the same buffer meet this check first.
    if (length > kMaxDdeFrameBody) {
        tooLong(length);
        return Status::Error;
    }
    // Example: a 10-byte body needs 14 bytes available; with 12 the reader waits.
    if (available - 4 < qsizetype(length))
        return Status::NeedMore;

    BodyReader body(frame + 4, length);
    std::uint8_t op = 0, ack = 0;
    DdeMessage decoded;
    // Fields are read in wire order and stop at the first failure; ack must be 0 or 1, and AtEnd
    // refuses trailing bytes, so the length prefix and the fields must agree exactly.
    if (!body.u8(op) || !validOp(op) || !body.u8(ack) || ack > 1 || !body.u16(decoded.format)
        || !body.name(decoded.name1) || !body.name(decoded.name2) || !body.data(decoded.data)
        || !body.AtEnd()) {
        fail(QStringLiteral("a frame that does not decode"));
        return Status::Error;
    }
    decoded.op = DdeOp(op);
    decoded.ack = ack != 0;
    // The offset moves only after a full decode, so a refused frame is never partly consumed.
    m_offset += 4 + length;
    message = std::move(decoded);
    return Status::Message;
}

} // namespace platform
