#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace platform {

// The frames of a DDE conversation over a stream socket. A frame is a 4-byte little-endian
// length followed by that many bytes of body: the operation (1 byte), the acknowledgement
// (1 byte), the clipboard format (2 bytes), two names (each a 2-byte length and UTF-8 bytes)
// and the data (a 4-byte length and the bytes). Names hold at most kMaxDdeName characters,
// data at most kMaxDdeData bytes, so a body is never longer than kMaxDdeFrameBody.

enum class DdeOp : std::uint8_t {
    Connect = 1,     // client: names = service, topic
    Request = 2,     // client: name1 = item
    AdviseStart = 3, // client: name1 = item
    AdviseStop = 4,  // client: name1 = item
    Poke = 5,        // client: name1 = item, data
    AdviseData = 6,  // server: name1 = item, data (a hot link's new value)
    Reply = 7,       // server: ack, data of a request
};

constexpr qsizetype kMaxDdeName = 255;
constexpr std::uint32_t kMaxDdeData = 60 * 1024;
// A name character takes at most 3 bytes of UTF-8 (a pair of surrogates takes 4 for two).
constexpr std::uint32_t kMaxDdeFrameBody = 1 + 1 + 2 + 2 * (2 + 3 * kMaxDdeName) + 4 + kMaxDdeData;

// The clipboard format of text: UTF-16LE code units ended by a zero unit.
constexpr std::uint16_t kDdeUnicodeText = 13;
// The data of `text` in that format.
QByteArray DdeTextData(const QString &text);
// The text of such data: up to the first zero unit, or all of it (an odd last byte is left).
QString DdeDataText(const QByteArray &data);

struct DdeMessage {
    DdeOp op = DdeOp::Reply;
    bool ack = false;
    std::uint16_t format = 0;
    QString name1;
    QString name2;
    QByteArray data;

    friend bool operator==(const DdeMessage &, const DdeMessage &) = default;
};

// The whole frame of `message`; nothing when a name or the data is longer than allowed.
std::optional<QByteArray> EncodeDdeFrame(const DdeMessage &message);

// Takes the bytes of a stream as they arrive and cuts them into messages. A header that
// announces a body longer than kMaxDdeFrameBody, or a body that does not decode, is an error
// found before the body is stored: the reader never holds more than one frame's bytes.
class DdeFrameReader {
public:
    enum class Status { NeedMore, Message, Error };

    // Adds received bytes (the caller reads the stream in pieces of a bounded size). After an
    // error nothing more is taken.
    void Feed(const char *bytes, qsizetype size);
    // The next complete message, NeedMore when its bytes have not all arrived, or Error with
    // the reason (the stream cannot be read any further).
    Status Next(DdeMessage &message);
    const QString &Error() const { return m_error; }
    // How many received bytes are held.
    qsizetype Buffered() const { return m_buffer.size() - m_offset; }

private:
    bool fail(const QString &reason);
    void tooLong(std::uint32_t length);

    QByteArray m_buffer;
    qsizetype m_offset = 0;
    QString m_error;
};

} // namespace platform
